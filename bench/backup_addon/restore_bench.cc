// Restore throughput of a second-format backup of about 200 MB, beside the same work done by the
// openssl and xz tools (AES-256-CBC decryption of a file of the same size, then xz -d of the same
// stream), measured in the same run. Also prints the restore's peak resident memory.
//
//   dbbridge_restore_bench [backup MB, default 200] [work folder, default $TMPDIR or /tmp]
#include <cryptopp/aes.h>
#include <cryptopp/modes.h>
#include <fcntl.h>
#include <lzma.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backup_addon/src/backup_v2.h"

namespace {

const std::string kKey = "bench key: thirty-two bytes long";
constexpr size_t kChunk = 1 << 20;

[[noreturn]] void die(const std::string& what) {
  fprintf(stderr, "bench: %s\n", what.c_str());
  exit(1);
}

FILE* openFile(const std::string& path, const char* mode) {
  FILE* f = fopen(path.c_str(), mode);
  if (f == nullptr) die("cannot open " + path);
  return f;
}

void put(FILE* f, const void* data, size_t n) {
  if (fwrite(data, 1, n, f) != n) die("write failed");
}

std::string be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  return s;
}

// Database-like pages: runs of repeated records with varying fields and some random bytes.
void fillPage(std::vector<uint8_t>& page, uint64_t& state) {
  static const char* kWords[] = {"hello", "message", "thread", "sticker", "user_", "photo", "ok", "reply"};
  size_t i = 0;
  while (i < page.size()) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    uint32_t r = static_cast<uint32_t>(state >> 33);
    if (r % 16 == 0) {
      for (int k = 0; k < 12 && i < page.size(); ++k) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        page[i++] = static_cast<uint8_t>(state >> 56);
      }
    } else {
      const char* w = kWords[r % 8];
      for (size_t k = 0; w[k] != '\0' && i < page.size(); ++k) page[i++] = static_cast<uint8_t>(w[k]);
      if (i < page.size()) page[i++] = static_cast<uint8_t>(' ' + (r >> 8) % 64);
    }
  }
}

struct Generated {
  uint64_t outputBytes = 0;
  uint64_t streamBytes = 0;
};

// Compresses generated pages into `streamPath` until the stream holds `target` bytes.
Generated makeStream(const std::string& streamPath, uint64_t target) {
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_easy_encoder(&strm, 1, LZMA_CHECK_CRC64) != LZMA_OK) die("lzma encoder");
  FILE* out = openFile(streamPath, "wb");
  std::vector<uint8_t> page(kChunk), buffer(kChunk);
  uint64_t state = 12345;
  Generated g;
  bool finishing = false;
  for (;;) {
    if (strm.avail_in == 0 && !finishing) {
      if (g.streamBytes >= target) {
        finishing = true;
      } else {
        fillPage(page, state);
        strm.next_in = page.data();
        strm.avail_in = page.size();
        g.outputBytes += page.size();
      }
    }
    strm.next_out = buffer.data();
    strm.avail_out = buffer.size();
    lzma_ret ret = lzma_code(&strm, finishing ? LZMA_FINISH : LZMA_RUN);
    size_t n = buffer.size() - strm.avail_out;
    put(out, buffer.data(), n);
    g.streamBytes += n;
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) die("lzma encode");
  }
  lzma_end(&strm);
  fclose(out);
  return g;
}

// Writes the backup (header, list, stream, segment encryption) and an openssl-style CBC encryption
// of the same content.
void makeBackup(const std::string& streamPath, const Generated& g, const std::string& backupPath,
                const std::string& cbcPath) {
  // Three carried files sharing the output.
  uint64_t a = g.outputBytes * 6 / 10, b = g.outputBytes * 3 / 10, c = g.outputBytes - a - b;
  std::string list = be32(3);
  const std::pair<const char*, uint64_t> files[] = {{"chat.db", a}, {"chat.db-wal", b}, {"media.db", c}};
  for (const auto& f : files)
    list += be32(static_cast<uint32_t>(strlen(f.first))) + f.first + be32(static_cast<uint32_t>(f.second));

  XXH32_state_t* hash = XXH32_createState();
  XXH32_reset(hash, 0);
  XXH32_update(hash, list.data(), list.size());
  std::vector<uint8_t> buffer(kChunk);
  FILE* in = openFile(streamPath, "rb");
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), in)) > 0) XXH32_update(hash, buffer.data(), n);
  uint32_t digest = XXH32_digest(hash);
  XXH32_freeState(hash);

  const uint64_t length = 14 + list.size() + g.streamBytes;
  std::string head = "YDB4.0" + be32(static_cast<uint32_t>(length)) + be32(digest) + list;

  uint8_t key[32];
  memcpy(key, kKey.data(), 32);
  const uint8_t zero[16] = {0};
  CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption segments(key, 32, zero), whole(key, 32, zero);
  FILE* backup = openFile(backupPath, "wb");
  FILE* cbc = openFile(cbcPath, "wb");
  std::vector<uint8_t> plain(65536), cipher(65536);
  size_t fill = head.size();
  memcpy(plain.data(), head.data(), fill);
  rewind(in);
  bool end = false;
  while (!end) {
    size_t got = fread(plain.data() + fill, 1, plain.size() - fill, in);
    fill += got;
    if (fill < plain.size()) {
      end = true;
      size_t padded = (fill + 15) / 16 * 16;  // bytes after L are filler
      memset(plain.data() + fill, 0, padded - fill);
      fill = padded;
    }
    if (fill == 0) break;
    segments.Resynchronize(zero);
    segments.ProcessData(cipher.data(), plain.data(), fill);
    put(backup, cipher.data(), fill);
    whole.ProcessData(cipher.data(), plain.data(), fill);
    put(cbc, cipher.data(), fill);
    fill = 0;
  }
  fclose(in);
  fclose(backup);
  fclose(cbc);
}

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Run {
  double seconds = 0;
  long maxRssKb = 0;
};

// Runs a program, returning its wall time and peak resident memory.
Run runProgram(const std::vector<std::string>& argv, const std::string& stdoutPath = "") {
  double start = now();
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    die(argv[0] + std::string(" failed"));
  return {now() - start, usage.ru_maxrss};
}

std::string hexOf(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char ch : bytes) {
    s += kHex[ch >> 4];
    s += kHex[ch & 15];
  }
  return s;
}

uint64_t fileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Child mode: one restore in a fresh process, so that its peak memory is its own.
  if (argc == 5 && std::string(argv[1]) == "--restore") {
    std::string failure;
    int code = dbbridge::restoreArchive(argv[2], argv[3], argv[4], failure);
    if (code != 0) fprintf(stderr, "restore failed: %d %s\n", code, failure.c_str());
    return code == 0 ? 0 : 1;
  }
  const uint64_t megabytes = argc > 1 ? strtoull(argv[1], nullptr, 10) : 200;
  const char* tmp = getenv("TMPDIR");
  std::string base = argc > 2 ? argv[2] : (tmp != nullptr && *tmp ? tmp : "/tmp");
  std::string dir = base + "/dbbridge-bench-XXXXXX";
  if (mkdtemp(&dir[0]) == nullptr) die("mkdtemp");
  const std::string stream = dir + "/stream.xz", backup = dir + "/backup.bin", cbc = dir + "/cbc.bin";
  const std::string out = dir + "/out/", plain = dir + "/plain.bin", pipeOut = dir + "/pipeline.out";
  mkdir(out.c_str(), 0755);

  printf("generating a %llu MB backup in %s ...\n", static_cast<unsigned long long>(megabytes), dir.c_str());
  fflush(stdout);
  Generated g = makeStream(stream, megabytes * 1000000);
  makeBackup(stream, g, backup, cbc);
  const double outputMb = g.outputBytes / 1e6;
  printf("backup %.1f MB, XZ stream %.1f MB, restored output %.1f MB\n", fileSize(backup) / 1e6,
         g.streamBytes / 1e6, outputMb);

  char self[4096];
  ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
  if (selfLength <= 0) die("readlink");
  self[selfLength] = '\0';
  std::string keyHex = hexOf(kKey), ivHex(32, '0');

  // Warm the page cache for both, then alternate and keep each side's best of three.
  Run bestOurs{1e9, 0}, bestPipe{1e9, 0};
  long pipeRss = 0;
  for (int round = 0; round < 3; ++round) {
    Run dec = runProgram({"openssl", "enc", "-d", "-aes-256-cbc", "-nopad", "-K", keyHex, "-iv", ivHex,
                          "-in", cbc, "-out", plain});
    Run unxz = runProgram({"xz", "-d", "-c", stream}, pipeOut);
    if (dec.seconds + unxz.seconds < bestPipe.seconds) bestPipe.seconds = dec.seconds + unxz.seconds;
    pipeRss = std::max({pipeRss, dec.maxRssKb, unxz.maxRssKb});
    unlink(plain.c_str());
    unlink(pipeOut.c_str());

    Run ours = runProgram({self, "--restore", backup, out, kKey});
    if (ours.seconds < bestOurs.seconds) bestOurs.seconds = ours.seconds;
    bestOurs.maxRssKb = std::max(bestOurs.maxRssKb, ours.maxRssKb);
    if (fileSize(out + "chat.db") + fileSize(out + "chat.db-wal") + fileSize(out + "media.db") != g.outputBytes)
      die("restored output has the wrong size");
  }
  const double oursRate = outputMb / bestOurs.seconds, pipeRate = outputMb / bestPipe.seconds;
  printf("restoreArchive:      %7.2f s  %7.1f MB/s of output  peak RSS %6.1f MB\n", bestOurs.seconds, oursRate,
         bestOurs.maxRssKb / 1024.0);
  printf("openssl + xz -d:     %7.2f s  %7.1f MB/s of output  peak RSS %6.1f MB\n", bestPipe.seconds, pipeRate,
         pipeRss / 1024.0);
  printf("ratio: %.1f%% of the tools' throughput (goal >= 90%%); restore RSS goal < 64 MB: %s\n",
         100.0 * oursRate / pipeRate, bestOurs.maxRssKb < 64 * 1024 ? "met" : "MISSED");

  std::string cleanup = "rm -rf '" + dir + "'";
  if (system(cleanup.c_str()) != 0) fprintf(stderr, "could not remove %s\n", dir.c_str());
  return 0;
}
