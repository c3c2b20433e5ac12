/*
 * Merges progress takes under one mutex until the window collects them; m_waiting decides both
 * whether new text is appended and whether the window must be told.
 */
#include "app/ProgressMailbox.h"

bool ProgressMailbox::TakeFrom(SharedProgress& progress) {
  std::lock_guard lock(m_mutex);
  ProgressSnapshot s = progress.Take(m_cursor);
  if (!m_waiting || s.replaced) {
    m_merged.replaced = s.replaced;
    m_merged.text = std::move(s.text);
  } else {
    // Leaves `replaced` as it was: a replacement followed by appended text is still the whole
    // text.
    m_merged.text += s.text;
  }
  m_merged.count = s.count;
  m_merged.total = s.total;
  const bool tell = !m_waiting;
  m_waiting = true;
  return tell;
}

std::optional<ProgressSnapshot> ProgressMailbox::Collect() {
  std::lock_guard lock(m_mutex);
  if (!m_waiting) return std::nullopt;
  m_waiting = false;
  ProgressSnapshot out = std::move(m_merged);
  m_merged = ProgressSnapshot{};
  return out;
}

bool ProgressMailbox::Waiting() const {
  std::lock_guard lock(m_mutex);
  return m_waiting;
}
