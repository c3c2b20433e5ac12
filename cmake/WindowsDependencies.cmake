# The Windows build's libraries: static libcurl (on OpenSSL, with SSPI),
# libssl and libcrypto from the folder scripts/build-windows-deps made
# (KR7314_WIN_DEPS), as the same imported targets the Linux build gets from
# find_package.
if(NOT KR7314_WIN_DEPS OR NOT EXISTS "${KR7314_WIN_DEPS}/lib/libcurl.a"
   OR NOT EXISTS "${KR7314_WIN_DEPS}/lib/libssl.a")
  message(FATAL_ERROR "KR7314_WIN_DEPS must name the folder scripts/build-windows-deps printed")
endif()

add_library(OpenSSL::Crypto STATIC IMPORTED GLOBAL)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION "${KR7314_WIN_DEPS}/lib/libcrypto.a"
  INTERFACE_INCLUDE_DIRECTORIES "${KR7314_WIN_DEPS}/include"
  INTERFACE_LINK_LIBRARIES "ws2_32;gdi32;crypt32;bcrypt")

add_library(OpenSSL::SSL STATIC IMPORTED GLOBAL)
set_target_properties(OpenSSL::SSL PROPERTIES
  IMPORTED_LOCATION "${KR7314_WIN_DEPS}/lib/libssl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${KR7314_WIN_DEPS}/include"
  INTERFACE_LINK_LIBRARIES "OpenSSL::Crypto")

# secur32: SSPI, the Windows user's own sign-in to a proxy (NTLM, Negotiate);
# crypt32: the Windows root store libcurl hands to OpenSSL.
add_library(CURL::libcurl STATIC IMPORTED GLOBAL)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${KR7314_WIN_DEPS}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${KR7314_WIN_DEPS}/include"
  INTERFACE_COMPILE_DEFINITIONS "CURL_STATICLIB"
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;OpenSSL::Crypto;secur32;bcrypt;advapi32;crypt32;ws2_32")
