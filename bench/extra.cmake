# Extra link needs of the benchmarks.
#
# bench_music compares the music engine with libxmp (a peer module player, used here
# only, never by the product). Without libxmp the comparison is left out and the
# engine's own figures are still measured.
if(TARGET bench_music)
  if(NOT DEFINED MIRAL_CORPUS_DIR)
    set(MIRAL_CORPUS_DIR "${PROJECT_SOURCE_DIR}/../shared/corpus")
  endif()
  target_compile_definitions(bench_music PRIVATE MIRAL_CORPUS_DIR="${MIRAL_CORPUS_DIR}")
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(LIBXMP QUIET IMPORTED_TARGET libxmp)
  endif()
  if(LIBXMP_FOUND)
    target_link_libraries(bench_music PRIVATE PkgConfig::LIBXMP)
    target_compile_definitions(bench_music PRIVATE MIRAL_HAVE_LIBXMP=1)
  else()
    message(STATUS "libxmp not found: bench_music runs without the libxmp comparison (apt-get install libxmp-dev)")
  endif()
endif()
