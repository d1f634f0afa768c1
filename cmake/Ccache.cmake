# ccache as the compiler launcher when it is installed. The cache lives in the
# user's cache folder; base_dir is the source root and the working directory
# is not hashed, so a fresh clone in another folder (CI) hits what an earlier
# build filled.
find_program(TOLM_CCACHE ccache)
if(TOLM_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(tolm_launcher ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros
    ${TOLM_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${tolm_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${tolm_launcher})
endif()
