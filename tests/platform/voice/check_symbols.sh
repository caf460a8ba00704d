#!/bin/sh
# No kit symbol of the audio processing library may reach our binaries: only the wrapper object
# links the library, and no other binary may export an rtc:: or webrtc:: symbol the library
# could bind to (our own rtc::Event must not interpose the library's) or import one from it.
set -u
build="$1"
wrapper=$(find "$build" -name 'libplatform_voice_apm.so' | head -n 1)
[ -n "$wrapper" ] || { echo "wrapper object not built"; exit 1; }
command -v nm >/dev/null || { echo "nm is missing"; exit 1; }
status=0
# The wrapper exports its C interface and, by the library's design, the option identifiers.
names() { nm -DC "$@" | sed -E 's/^[0-9a-f]* *[A-Za-z] //; s/^(typeinfo name|typeinfo|vtable|VTT|guard variable) for //'; }
bad=$(names --defined-only "$wrapper" | grep -E '^(rtc|webrtc)::' | grep -v '^webrtc::Config::' || true)
if [ -n "$bad" ]; then echo "wrapper exports library symbols:"; echo "$bad"; status=1; fi
# One readelf and one nm over all the binaries: a process per binary costs more than the reading.
checked=0
bins=$(find "$build/tests" "$build/bench" -type f -perm -u+x 2>/dev/null)
# "<binary> <needed library>" for every binary needing the wrapper or the library itself
needed=$(readelf -d $bins 2>/dev/null | awk '
  /^File: / { f = $2 }
  /\(NEEDED\)/ && /libplatform_voice_apm|libwebrtc_audio_processing/ { lib = $NF; gsub(/[][]/, "", lib); print f, lib }')
users=$(echo "$needed" | awk '$2 ~ /^libplatform_voice_apm/ { print $1 }' | sort -u)
for bin in $(echo "$needed" | awk '$2 ~ /^libwebrtc_audio_processing/ { print $1 }' | sort -u); do
  if echo "$users" | grep -qxF "$bin"; then
    echo "$bin links the audio processing library directly"; status=1
  fi
done
if [ -n "$users" ]; then
  checked=$(echo "$users" | wc -l)
  # nm prints "<binary>:" before each binary's symbols
  leaks=$(nm -DC $users 2>/dev/null | awk '
    /^$/ { next }
    /:$/ && !/^[0-9a-f ]/ { f = substr($0, 1, length($0) - 1); next }
    { sub(/^[0-9a-f]* *[A-Za-z] /, ""); sub(/^(typeinfo name|typeinfo|vtable|VTT|guard variable) for /, "")
      if ($0 ~ /^(rtc|webrtc)::/) print f ": " $0 }')
  if [ -n "$leaks" ]; then
    for bin in $(echo "$leaks" | cut -d: -f1 | sort -u); do
      echo "$bin has kit symbols in its dynamic table:"; echo "$leaks" | grep -F "$bin: " | cut -d' ' -f2- | head
    done
    status=1
  fi
fi
[ "$checked" -gt 0 ] || { echo "no binary using the wrapper found"; exit 1; }
echo "checked $checked binaries"
exit $status
