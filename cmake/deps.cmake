# Third-party libraries from Debian packages, as global imported targets (Dep::<name>).
# Add a library here once; folders link the target.

function(rora_pkg name module)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${module})
  add_library(Dep::${name} ALIAS PkgConfig::${name})
endfunction()

rora_pkg(jsoncpp jsoncpp)
rora_pkg(cryptopp libcrypto++)
rora_pkg(srtp2 libsrtp2)
rora_pkg(libevent libevent)
rora_pkg(libevent_pthreads libevent_pthreads)
rora_pkg(avcodec libavcodec)
rora_pkg(avutil libavutil)
rora_pkg(x264 x264)
rora_pkg(x265 x265)
rora_pkg(openh264 openh264)
rora_pkg(opus opus)
rora_pkg(lzma liblzma)
rora_pkg(xxhash libxxhash)
rora_pkg(turbojpeg libturbojpeg)
rora_pkg(pulse libpulse)
rora_pkg(alsa alsa)
rora_pkg(webrtc_apm webrtc-audio-processing)
rora_pkg(sndfile sndfile)
rora_pkg(speexdsp speexdsp)
rora_pkg(v4l2 libv4l2)
rora_pkg(x11 x11)
rora_pkg(xext xext)
rora_pkg(xrandr xrandr)
rora_pkg(xcomposite xcomposite)
rora_pkg(xfixes xfixes)
rora_pkg(sqlcipher sqlcipher)
rora_pkg(spdlog spdlog)
rora_pkg(fmt fmt)

# Qt 5.15 (Debian qtbase5-dev and friends); targets set AUTOMOC/AUTORCC themselves.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Svg Network Sql Multimedia DBus X11Extras Test)

# libyuv ships no pkg-config file.
find_library(LIBYUV_LIBRARY NAMES yuv REQUIRED)
find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
add_library(Dep::yuv UNKNOWN IMPORTED GLOBAL)
set_target_properties(Dep::yuv PROPERTIES IMPORTED_LOCATION ${LIBYUV_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${LIBYUV_INCLUDE_DIR})

# Qt XML (the capture tool rewrites its SVG icons through a DOM).
find_package(Qt5 5.15 REQUIRED COMPONENTS Xml)
