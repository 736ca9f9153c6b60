# Cross-compiling for Windows (x86_64) with MinGW-w64 and a static Qt 6.4.
#
# The static Qt comes from FC_WINDOWS_QT (a CMake or environment variable naming
# the unpacked qt6.4.2-mingw64-static folder) or, by default, from the archive in
# ../shared/toolchains beside the project, unpacked once into build/toolchains.
# Everything else is the static Qt's own qt.toolchain.cmake, included at the end.
#
# CMake reads a toolchain file again for every try_compile, in other build
# trees, so the folder found the first time is handed on through the environment.

set(_fc_qt_archive_name qt6.4.2-mingw64-static)
get_filename_component(_fc_project_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
get_filename_component(_fc_shared_toolchains "${_fc_project_root}/../shared/toolchains" ABSOLUTE)

if(NOT FC_WINDOWS_QT AND DEFINED ENV{FC_WINDOWS_QT} AND NOT "$ENV{FC_WINDOWS_QT}" STREQUAL "")
  set(FC_WINDOWS_QT "$ENV{FC_WINDOWS_QT}")
endif()

if(NOT FC_WINDOWS_QT)
  set(_fc_archive "${_fc_shared_toolchains}/${_fc_qt_archive_name}.tar.xz")
  set(_fc_unpack_dir "${_fc_project_root}/build/toolchains")
  set(FC_WINDOWS_QT "${_fc_unpack_dir}/${_fc_qt_archive_name}")
  # The stamp is written last, so an unpacking cut short is done again.
  set(_fc_stamp "${_fc_unpack_dir}/${_fc_qt_archive_name}.unpacked")
  if(NOT EXISTS "${_fc_stamp}" OR "${_fc_archive}" IS_NEWER_THAN "${_fc_stamp}")
    if(NOT EXISTS "${_fc_archive}")
      message(FATAL_ERROR
        "No static Qt for Windows found.\n"
        "Set FC_WINDOWS_QT to an unpacked ${_fc_qt_archive_name} folder, or put\n"
        "  ${_fc_archive}\n"
        "in place. To build it from Debian's own sources (about 40 minutes on 2 cores):\n"
        "  bash ../shared/toolchains/build-qt-mingw.sh <prefix> <qt5compat-v6.4.2-source>\n"
        "then set FC_WINDOWS_QT=<prefix>; the README.md beside the script says what it needs.")
    endif()
    message(STATUS "Unpacking ${_fc_archive} into ${_fc_unpack_dir}")
    file(REMOVE_RECURSE "${FC_WINDOWS_QT}")
    file(MAKE_DIRECTORY "${_fc_unpack_dir}")
    file(ARCHIVE_EXTRACT INPUT "${_fc_archive}" DESTINATION "${_fc_unpack_dir}")
    file(TOUCH "${_fc_stamp}")
  endif()
endif()

get_filename_component(FC_WINDOWS_QT "${FC_WINDOWS_QT}" ABSOLUTE)
set(_fc_qt_toolchain "${FC_WINDOWS_QT}/lib/cmake/Qt6/qt.toolchain.cmake")
if(NOT EXISTS "${_fc_qt_toolchain}")
  message(FATAL_ERROR
    "FC_WINDOWS_QT is ${FC_WINDOWS_QT}, which holds no lib/cmake/Qt6/qt.toolchain.cmake.\n"
    "It must name an unpacked ${_fc_qt_archive_name} folder; to build one:\n"
    "  bash ../shared/toolchains/build-qt-mingw.sh <prefix> <qt5compat-v6.4.2-source>")
endif()
set(FC_WINDOWS_QT "${FC_WINDOWS_QT}" CACHE PATH "The static Qt for Windows")
set(ENV{FC_WINDOWS_QT} "${FC_WINDOWS_QT}")

# Debian's moc, rcc and uic of the same Qt version.
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr CACHE PATH "Where the host's Qt tools are")
endif()

include("${_fc_qt_toolchain}")
