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
checked=0
for bin in $(find "$build/tests" "$build/bench" -type f -perm -u+x 2>/dev/null); do
  [ "$(head -c 4 "$bin" | tail -c 3)" = "ELF" ] || continue
  if readelf -d "$bin" 2>/dev/null | grep -q 'NEEDED.*libplatform_voice_apm'; then
    checked=$((checked + 1))
    if readelf -d "$bin" | grep -q 'libwebrtc_audio_processing'; then
      echo "$bin links the audio processing library directly"; status=1
    fi
    leaks=$(names "$bin" | grep -E '^(rtc|webrtc)::' || true)
    if [ -n "$leaks" ]; then echo "$bin has kit symbols in its dynamic table:"; echo "$leaks" | head; status=1; fi
  fi
done
[ "$checked" -gt 0 ] || { echo "no binary using the wrapper found"; exit 1; }
echo "checked $checked binaries"
exit $status
