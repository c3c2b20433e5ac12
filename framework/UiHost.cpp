#include "framework/UiHost.h"

int ShowMessage(IUiHost& host, std::wstring_view text, MbIcon icon, MbButtons buttons) {
  return host.MessageBox(text, host.ProgramCaption(), icon, buttons);
}
