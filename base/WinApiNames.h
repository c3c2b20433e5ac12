#pragma once

namespace kr7314 {
// <windows.h> renames MessageBox, PostMessage, SetWindowText and
// GetWindowText to their ...A/...W forms by macro, which would rename our
// framework's members of the same names in some files and not in others.
// Our headers take the names back; code that calls the Windows functions
// includes <windows.h> first and calls the ...W forms by their full names.
#ifdef _WIN32
#undef MessageBox
#undef PostMessage
#undef SetWindowText
#undef GetWindowText
#endif

}  // namespace kr7314
