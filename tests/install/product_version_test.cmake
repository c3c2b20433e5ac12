# The product (and Debian package) version derived from the client version:
# the digits as major.minor.patch, and a newer client always a newer package
# for dpkg. Run with cmake -P; SOURCE is the source tree.
include(${SOURCE}/cmake/Kr7314Version.cmake)
set(failures 0)
# client version, product version
set(cases 306 3.0.6 307 3.0.7 309 3.0.9 310 3.1.0 399 3.9.9 400 4.0.0 1 0.0.1 42 0.4.2 1000 10.0.0 12345 123.4.5)
list(LENGTH cases count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET cases ${i} client)
  list(GET cases ${j} want)
  kr7314_product_version(${client} got)
  if(NOT got STREQUAL want)
    message(SEND_ERROR "client ${client}: product version ${got}, expected ${want}")
  endif()
endforeach()

# Each neighbour (and a few far pairs) in the order dpkg sees the packages.
find_program(DPKG dpkg REQUIRED)
set(pairs 306:307 309:310 399:400 999:1000 9:10 99:100 306:1000 1:999999999)
foreach(pair ${pairs})
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 older)
  list(GET pair 1 newer)
  kr7314_product_version(${older} older_version)
  kr7314_product_version(${newer} newer_version)
  execute_process(COMMAND ${DPKG} --compare-versions "${newer_version}-1" gt "${older_version}-1"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "client ${newer} (${newer_version}-1) is not newer than ${older} (${older_version}-1) for dpkg")
  endif()
endforeach()
