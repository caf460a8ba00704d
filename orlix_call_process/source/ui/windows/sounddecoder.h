// The call process's compiled-in sounds are MP3 recordings; Qt Multimedia's decoders need plugins
// this system does not have, so libsndfile (with its MPEG decoder) turns them into PCM that
// QAudioOutput plays.
#pragma once

#include <QAudioFormat>
#include <QByteArray>

namespace rora_call {

// The whole sound file `file` as interleaved 16-bit little-endian PCM in `pcm`, with its format;
// false (nothing usable) when it cannot be decoded or holds no samples.
bool decodeSound(const QByteArray& file, QByteArray* pcm, QAudioFormat* format);

}  // namespace rora_call
