# The product's version follows the client's version number, the one number
# the service compares and the update signature carries: client 307 is
# product 3.0.7, so the Debian package (3.0.7-1), the man pages and the
# Windows version resource all move with it. Its digits read as
# major.minor.patch, which keeps the order of the numbers: a newer client is
# always a newer package.
function(kr7314_product_version client_version out_var)
  if(NOT client_version MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "a client version is a decimal number from 1: '${client_version}'")
  endif()
  math(EXPR major "${client_version} / 100")
  math(EXPR minor "${client_version} / 10 % 10")
  math(EXPR patch "${client_version} % 10")
  set(${out_var} "${major}.${minor}.${patch}" PARENT_SCOPE)
endfunction()
