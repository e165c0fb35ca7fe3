# Every external library the client uses, gathered in one interface target.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network DBus X11Extras Svg Test LinguistTools)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavutil libswscale libswresample libavformat)
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xcb xext xfixes xdamage xrandr xtst xcomposite)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(MFX REQUIRED IMPORTED_TARGET libmfx)
pkg_check_modules(VAAPI REQUIRED IMPORTED_TARGET libva libva-drm)
find_package(OpenSSL REQUIRED)
# libyuv ships no pkg-config file.
find_path(LIBYUV_INCLUDE_DIR libyuv/convert.h REQUIRED)
find_library(LIBYUV_LIBRARY yuv REQUIRED)

add_library(nv_deps INTERFACE)
target_link_libraries(nv_deps INTERFACE
  Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Network Qt5::DBus Qt5::X11Extras Qt5::Svg
  PkgConfig::FFMPEG PkgConfig::X11LIBS PkgConfig::PULSE PkgConfig::PLIST
  PkgConfig::MFX PkgConfig::VAAPI OpenSSL::Crypto ${LIBYUV_LIBRARY} Threads::Threads)
target_include_directories(nv_deps INTERFACE ${CMAKE_SOURCE_DIR})
