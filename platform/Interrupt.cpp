/*
 * Forwards both calls to the dispatch object, which holds the interrupt state and the action.
 */
#include "platform/Interrupt.h"

#include "platform/InterruptDispatch.h"

namespace kr7314 {

bool InterruptWatch::Interrupted() const { return m_dispatch->Interrupted(); }

void InterruptWatch::OnInterrupt(std::function<void()> action) { m_dispatch->OnInterrupt(std::move(action)); }

}  // namespace kr7314
