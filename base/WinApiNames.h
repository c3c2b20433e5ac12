// No include guard: included again after any header that may have brought in
// <windows.h> (libcurl's, for one), it takes the names back each time.
//
// <windows.h> renames MessageBox, PostMessage, SetWindowText and
// GetWindowText(Length) to their ...A/...W forms by macro, which would rename
// our framework's members of the same names in some files and not in others.
// Our headers take the names back; code that calls the Windows functions
// includes <windows.h> first and calls the ...W forms by their full names.
#ifdef _WIN32
#undef MessageBox
#undef PostMessage
#undef SetWindowText
#undef GetWindowText
#undef GetWindowTextLength
#endif
