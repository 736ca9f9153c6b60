# Every package the program, its tests and its benchmarks use, found once here.
# The folders' CMakeLists.txt only link what was found and choose their backends
# by it; the summary at the end of configuring lists both.
include(FeatureSummary)

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Core5Compat Network HttpServer WebSockets)
set_package_properties(Qt6 PROPERTIES
  DESCRIPTION "the application framework: widgets, the remote control's server"
  URL "https://www.qt.io" TYPE REQUIRED)
if(FC_BUILD_TESTS)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
endif()

if(NOT WIN32)
  # GBK lengths through the C library, sparing the program Qt's legacy codecs.
  find_package(Iconv)
  set_package_properties(Iconv PROPERTIES
    PURPOSE "GBK byte counts without loading Qt's legacy codecs at start-up" TYPE RECOMMENDED)
endif()

if(UNIX AND NOT APPLE)
  # FindX11 looks for all its extensions (Xi, Xss, Xtst, Xdamage) whatever is asked.
  find_package(X11)
  set_package_properties(X11 PROPERTIES
    PURPOSE "global keys (XInput2), the screen saver held off (XScreenSaver), XTest and Damage for the tests and benchmarks"
    TYPE RECOMMENDED)
  find_package(PkgConfig)
  if(PkgConfig_FOUND)
    pkg_check_modules(XCB IMPORTED_TARGET xcb)
    pkg_check_modules(CANBERRA libcanberra)
  endif()
  # The global shortcuts portal on Wayland, the session keeping the screen awake.
  find_package(Qt6 6.4 QUIET COMPONENTS DBus)
endif()
