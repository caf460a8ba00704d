/*
 * Collects the caller's notes, reduces samples to phase figures and writes them out as CSV and
 * plot. NoteTail carries state between calls: poll() reads what was appended to the trace and
 * latest() answers from the values kept. The other functions work on finished samples, and plotCsv
 * reads the file that writeCsv made, so the CSV has to be written first and its column order must
 * match the plot script.
 */
#include "bench/orlix_call_process/net_series.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace net_bench {

// A file that cannot be opened yet changes nothing, so polling may start before the traced process
// has created it.
void NoteTail::poll() {
  std::FILE* f = std::fopen(path_.c_str(), "r");
  if (!f) return;
  if (std::fseek(f, offset_, SEEK_SET) != 0) {
    std::fclose(f);
    return;
  }
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
    // The offset counts all bytes read, including an unfinished last line; that tail waits in
    // partial_ and is completed by a later read.
    offset_ += static_cast<long>(n);
    partial_.append(buffer, n);
    size_t start = 0, end;
    while ((end = partial_.find('\n', start)) != std::string::npos) {
      if (partial_.compare(start, 5, "note ") == 0) {
        std::istringstream line(partial_.substr(start + 5, end - start - 5));
        std::string name;
        long long value = 0;
        // "note profile_id 3" stores 3 under profile_id, replacing the earlier value. A line
        // without a readable number leaves the earlier value in place.
        if (line >> name >> value) latest_[name] = value;
      }
      start = end + 1;
    }
    partial_.erase(0, start);
  }
  std::fclose(f);
}

long long NoteTail::latest(const std::string& name) const {
  auto it = latest_.find(name);
  return it == latest_.end() ? -1 : it->second;
}

PhaseFigures analysePhase(const std::vector<Sample>& samples, const Phase& phase, double startSeconds, double band) {
  PhaseFigures f;
  f.name = phase.name;
  f.linkKbps = phase.linkKbps;
  std::vector<const Sample*> in;
  for (const Sample& s : samples)
    if (s.seconds > startSeconds && s.seconds <= startSeconds + phase.seconds && s.sendKbps >= 0) in.push_back(&s);
  // Without usable samples the figures keep their -1 defaults, as they do below when the second
  // half is empty.
  if (in.empty()) return f;
  const double half = startSeconds + phase.seconds / 2.0;
  double send = 0, estimate = 0;
  int n = 0, ne = 0;
  for (const Sample* s : in) {
    if (s->seconds < half) continue;
    send += s->sendKbps;
    ++n;
    if (s->estimateKbps >= 0) {
      estimate += s->estimateKbps;
      ++ne;
    }
  }
  if (n == 0) return f;
  f.steadySendKbps = send / n;
  f.steadyEstimateKbps = ne > 0 ? estimate / ne : -1;
  f.lastProfileId = in.back()->profileId;
  // Settling is judged on the estimate (the send rate follows the frames' bursts), averaged over
  // the last 3 s; the send rate stands in where no estimate was noted.
  const bool byEstimate = f.steadyEstimateKbps > 0;
  const double steady = byEstimate ? f.steadyEstimateKbps : f.steadySendKbps;
  auto value = [&](const Sample* s) { return byEstimate ? s->estimateKbps : s->sendKbps; };
  std::vector<double> smooth(in.size(), -1);
  for (size_t i = 0; i < in.size(); ++i) {
    double sum = 0;
    int k = 0;
    // Counts j down from i to 0 without letting the unsigned index wrap. With samples 0.5 s apart
    // the window holds six, from 0 to 2.5 s old; early in the phase it holds fewer.
    for (size_t j = i + 1; j-- > 0 && in[i]->seconds - in[j]->seconds < 3.0;)
      if (value(in[j]) >= 0) {
        sum += value(in[j]);
        ++k;
      }
    if (k > 0) smooth[i] = sum / k;
  }
  // A steady 500 kb/s with band 0.2 accepts 400 to 600; a 480 kb/s link lowers the top to 576. An
  // unlimited link gets a ceiling too high to matter.
  const double low = steady * (1 - band), high = steady * (1 + band);
  const double ceiling = phase.linkKbps > 0 ? phase.linkKbps * (1 + band) : 1e12;
  // Walk back from the end to the first sample of the last run inside the band.
  size_t first = in.size();
  // Going backwards means an early passage through the band does not count if the value left it
  // again. A smooth value of -1 lies below `low` and ends the run.
  while (first > 0) {
    const double v = smooth[first - 1];
    if (v < low || v > high || v > ceiling) break;
    --first;
  }
  // A run that starts in the phase's last third is not settled.
  if (first < in.size() && in[first]->seconds <= startSeconds + phase.seconds * 2.0 / 3.0)
    f.settleSeconds = in[first]->seconds - startSeconds;
  return f;
}

namespace {

void field(std::FILE* f, double v, bool last = false) {
  if (v >= 0) std::fprintf(f, "%.1f", v);
  std::fputc(last ? '\n' : ',', f);
}

}  // namespace

bool writeCsv(const std::string& path, const std::vector<Sample>& samples) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f, "seconds,link_kbps,send_kbps,estimate_kbps,encoder_kbps,profile_id\n");
  for (const Sample& s : samples) {
    std::fprintf(f, "%.2f,", s.seconds);
    field(f, s.linkKbps > 0 ? s.linkKbps : -1);  // empty: not limited
    field(f, s.sendKbps);
    field(f, s.estimateKbps);
    field(f, s.encoderKbps);
    if (s.profileId >= 0) std::fprintf(f, "%d", s.profileId);
    std::fputc('\n', f);
  }
  // Output is buffered, so a full disk may show only when the file is closed.
  return std::fclose(f) == 0;
}

bool plotCsv(const std::string& csv, const std::string& svg, const std::string& title, bool linkLimited) {
  const std::string script = svg + ".gnuplot";
  std::FILE* f = std::fopen(script.c_str(), "w");
  if (!f) return false;
  std::string quoted;  // inside gnuplot's double quotes
  for (char c : title) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  // Columns 2 to 5 are link, send, estimate and encoder rate in writeCsv's order. The noenhanced
  // terminal keeps underscores in the title literal.
  std::fprintf(f,
               "set terminal svg size 1000,500 dynamic noenhanced background rgb 'white'\n"
               "set output '%s'\n"
               "set datafile separator ','\n"
               "set datafile missing ''\n"
               "set key outside bottom center horizontal\n"
               "set title \"%s\"\n"
               "set xlabel 'seconds'\n"
               "set ylabel 'kbit/s'\n"
               "set grid\n"
               "set yrange [0:*]\n"
               "plot '%s' using 1:3 with lines lw 2 lc rgb '#1f77b4' title 'send bitrate (caller link)', \\\n"
               "     '' using 1:4 with lines lw 2 lc rgb '#d62728' title 'send-side estimate', \\\n"
               "     '' using 1:5 with lines lw 1 dt 2 lc rgb '#2ca02c' title 'video encoder target'%s\n",
               svg.c_str(), quoted.c_str(), csv.c_str(),
               linkLimited ? ", \\\n     '' using 1:2 with steps lw 2 lc rgb '#444444' title 'link rate'" : "");
  // The script must be closed, and so flushed, before gnuplot reads it.
  if (std::fclose(f) != 0) return false;
  const std::string command = "gnuplot '" + script + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace net_bench
