/*
 * Runs one or two calls through a simulated home link whose rate changes step by step, and turns
 * what was measured into figures for each step. linkCases() lists the scenarios; runLinkCase()
 * builds the network, relays and calls, samples the traffic counters while the steps run, then
 * ends the calls before reading delays from their recordings. linkStepFigures() is plain
 * arithmetic on the samples and needs no network. Sample and step times are seconds from the same
 * start t0, while delays are matched to steps in microseconds of the clock behind it.
 */
#include "tests/support/netlab/link_cases.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "tests/support/call_pair/call_figures.h"
#include "tests/support/call_pair/relay_process.h"
#include "tests/support/call_pair/two_process_call.h"
#include "tests/support/media_tools/test_media.h"
#include "tests/support/netlab/net_figures.h"

namespace testing_support {

namespace {

NetLab::Shape shape(int kbps, int queueMs = 100) {
  NetLab::Shape s;
  s.rateKbit = kbps;
  s.delayMs = 40;
  s.queueMs = queueMs;
  return s;
}

// Rounds to whole seconds and never goes below 8: 30 s at scale 0.1 gives 8, not 3. A step that
// short still has samples for the loss figure (from 5 s on) but none for the share (from 10 s on).
int scaled(double scale, int seconds) { return std::max(8, static_cast<int>(seconds * scale + 0.5)); }

// Adds up relay and direct traffic, so a call that changes path in the middle of a step keeps its
// full rate.
uint64_t upBytes(const NetLab::Counters& c) { return c.upRelayUdpBytes + c.upRelayTcpBytes + c.upDirectBytes; }
uint64_t downBytes(const NetLab::Counters& c) {
  return c.downRelayUdpBytes + c.downRelayTcpBytes + c.downDirectBytes;
}

// -1 stands for "nothing measured"; the queue calculation at the end relies on it being negative.
double median(std::vector<double> v) { return v.empty() ? -1 : media_tools::median(v); }

}  // namespace

std::vector<LinkCase> linkCases(double scale) {
  auto s = [scale](int seconds) { return scaled(scale, seconds); };
  // Added as the last step of each case, because runLinkCase() takes the delay of the final step
  // as the one without a queue.
  const LinkStep open{"open", s(15), shape(5000)};
  std::vector<LinkCase> cases;
  cases.push_back({"fixed", {{"600 kbit/s", s(30), shape(600)}, open}, 1});
  cases.push_back({"changing",
                   {{"1500 kbit/s", s(20), shape(1500)},
                    {"600 kbit/s", s(20), shape(600)},
                    {"1200 kbit/s", s(20), shape(1200)},
                    {"300 kbit/s", s(20), shape(300)},
                    {"1000 kbit/s", s(20), shape(1000)},
                    open},
                   1});
  cases.push_back({"queue_short", {{"600 kbit/s, 50 ms queue", s(30), shape(600, 50)}, open}, 1});
  cases.push_back({"queue_long", {{"600 kbit/s, 400 ms queue", s(30), shape(600, 400)}, open}, 1});
  // Two calls go through one 1200 kbit/s uplink, so an even split is 600 each.
  cases.push_back({"shared", {{"1200 kbit/s shared", s(40), shape(1200)}, open}, 2});
  cases.push_back({"direct", {{"600 kbit/s, relay then direct", s(30), shape(600)}, open}, 1, true});
  return cases;
}

// The pointer leads into the caller's vector and holds only as long as that vector is neither
// changed nor destroyed.
const LinkCase* findLinkCase(const std::vector<LinkCase>& cases, const std::string& name) {
  for (const LinkCase& c : cases)
    if (c.name == name) return &c;
  return nullptr;
}

std::vector<StepFigures> linkStepFigures(const LinkCase& c, const std::vector<LinkSample>& samples,
                                         const std::vector<double>& stepStartSeconds) {
  std::vector<StepFigures> out;
  for (size_t k = 0; k < c.steps.size(); ++k) {
    const LinkStep& step = c.steps[k];
    StepFigures f;
    f.name = step.name;
    f.linkKbps = step.shape.rateKbit;
    // The most that could be sent: the link rate or the calls' own limit, whichever is lower. A
    // rate of 0 means no link limit, so 1e9 lets the calls' limit win.
    f.capKbps = std::min(f.linkKbps > 0 ? f.linkKbps : 1e9, kCallMaxKbps * c.calls);
    const double start = k < stepStartSeconds.size() ? stepStartSeconds[k] : 0;
    std::vector<const LinkSample*> in;
    for (const LinkSample& s : samples)
      if (s.step == static_cast<int>(k)) in.push_back(&s);
    auto total = [&](const LinkSample* s) {
      double v = 0;
      for (int i = 0; i < c.calls; ++i) v += std::max(0.0, s->sendKbps[i]);
      return v;
    };
    double sum = 0, callSum[2] = {0, 0};
    int n = 0, nCall = 0;
    for (size_t j = 0; j < in.size(); ++j) {
      double mean2 = 0;
      int m = 0;
      // Averages this sample and the earlier ones less than 2 s older. With samples at 8.0, 8.5,
      // 9.0, 9.5 and 10.0 s, the mean at 10.0 takes the last four, as 8.0 is exactly 2 s back.
      // Only samples of this step are in the list, so the previous rate does not leak in.
      for (size_t i = j + 1; i-- > 0 && in[j]->seconds - in[i]->seconds < 2.0;) mean2 += total(in[i]), ++m;
      mean2 /= std::max(1, m);
      const double since = in[j]->seconds - start;
      // Keeps the first time the mean gets to 85 % of the cap, for example 510 of 600 kbit/s. The
      // first 2 s are skipped because the window is not yet filled.
      if (f.reachSeconds < 0 && since >= 2.0 && mean2 >= 0.85 * f.capKbps) f.reachSeconds = since;
      // The share and the peak leave out the first 10 s, in which the rate is still adapting. The
      // peak uses the 2 s mean, so one bursty sample does not set it.
      if (since >= 10.0) {
        sum += total(in[j]);
        ++n;
        f.peakPercent = std::max(f.peakPercent, 100 * mean2 / f.capKbps);
      }
      // The split between calls is taken later still, from 20 s on. nCall goes up for the first
      // call only, so it counts samples and not samples times calls.
      if (since >= 20.0 && f.linkKbps > 0)
        for (int i = 0; i < c.calls; ++i) callSum[i] += std::max(0.0, in[j]->sendKbps[i]), nCall += i == 0;
    }
    if (n > 0) f.sharePercent = 100 * sum / n / f.capKbps;
    if (c.calls == 2 && nCall > 0)
      for (int i = 0; i < 2; ++i) f.callSharePercent[i] = 100 * callSum[i] / nCall / f.linkKbps;
    // Drops at the bottleneck over the step's own counts, its first five seconds left out (a fall of
    // the link overflows the queue until the call has followed it down); a link above what the
    // calls can send is no bottleneck (its counts are not read as loss).
    if (f.linkKbps > 0 && f.linkKbps <= kCallMaxKbps * c.calls) {
      const LinkSample* from = nullptr;
      for (const LinkSample* s : in)
        if (s->seconds - start >= 5.0) {
          from = s;
          break;
        }
      // Without newly sent packets there is nothing to divide by, and the loss keeps its initial
      // value.
      if (from && in.back()->upSentPackets > from->upSentPackets) {
        const double sent = double(in.back()->upSentPackets - from->upSentPackets);
        // The counts are unsigned; taking the smaller one gives 0 instead of a huge number should
        // the later count be lower.
        const double dropped = double(in.back()->upDropped - std::min(in.back()->upDropped, from->upDropped));
        // Sent packets exclude the dropped ones, so the two together are what reached the queue:
        // 950 sent and 50 dropped make 5 %.
        f.lossPercent = 100 * dropped / (sent + dropped);
      }
    }
    out.push_back(f);
  }
  return out;
}

// ok becomes true only at the very end; an earlier return carries the reason in error, and samples
// taken up to then stay in the result.
LinkCaseRun runLinkCase(const LinkCase& c, const LinkCasePaths& paths) {
  LinkCaseRun r;
  NetLab lab;
  if (!lab.ok()) {
    r.error = "the network lab did not start: " + lab.error();
    return r;
  }
  // Home 0 holds the callers (one router for both in the shared case); each callee has its own.
  const int callers = lab.addHome(NetLab::Nat::PortKeeping);
  std::vector<int> callees;
  for (int i = 0; i < c.calls; ++i) callees.push_back(lab.addHome(NetLab::Nat::PortKeeping));
  if (callers < 0 || std::any_of(callees.begin(), callees.end(), [](int h) { return h < 0; })) {
    r.error = "no home: " + lab.error();
    return r;
  }
  std::vector<std::unique_ptr<RelayProcess>> relays;
  std::vector<std::unique_ptr<TwoProcessCall>> calls;
  mkdir(paths.outDir.c_str(), 0755);
  for (int i = 0; i < c.calls; ++i) {
    relays.push_back(std::make_unique<RelayProcess>());
    relays[i]->runOn(lab.publicCommand(), NetLab::kPublicHost);
    // The relays share one public host, so each takes a port of its own.
    if (!relays[i]->start(paths.relay, 3478 + i, 3478 + i)) {
      r.error = "the test relay did not start: " + relays[i]->error();
      return r;
    }
    TwoProcessCall::Options o;
    o.program = paths.program;
    o.serverJson = relays[i]->serverJson();
    o.outDir = paths.outDir + "/" + c.name + "_call" + std::to_string(i);
    mkdir(o.outDir.c_str(), 0755);
    o.inputWav = paths.wav;
    o.calleeInputWav = paths.calleeWav;
    o.cameraY4m = paths.y4m;
    o.recordReceivedVideo = false;
    // The relay path throughout unless the case is about the change to the direct path.
    if (!c.direct) o.settings = R"({"p2p":0})";
    if (paths.keep) {
      Json::Value engine = CallProcesses::srtpConfig();
      engine["appLog"] = 9;  // the engine's own lines in the kept logs
      o.engineConfig = CallProcesses::compact(engine);
    }
    calls.push_back(std::make_unique<TwoProcessCall>(o));
    // Callers sit behind the same home, the one whose link is shaped, so two calls compete for one
    // uplink.
    calls[i]->side(0).commandPrefix = lab.homeCommand(callers);
    // Kept runs also keep the caller's notes (its estimate and encoder target) in stages.txt.
    if (paths.keep) calls[i]->side(0).env["RORA_STAGE_TRACE"] = calls[i]->side(0).folder + "/stages.txt";
    calls[i]->side(1).commandPrefix = lab.homeCommand(callees[i]);
  }
  // Ends the calls before the relays that may carry them. Pass true only while the calls still
  // work, since that also hangs up properly; after a failure they are just told to quit.
  auto finish = [&](bool ended) {
    for (auto& call : calls) {
      if (ended) call->endCall(0);
      call->bye();
      if (paths.keep) {
        for (int side = 0; side < 2; ++side) {
          const std::string text = call->side(side).callLog();
          if (std::FILE* f = std::fopen((call->side(side).folder + "/call_log.txt").c_str(), "w")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
          }
        }
      }
    }
    for (auto& relay : relays) relay->stop();
  };
  // The calls begin on the first step's link: the delay stage that a first shape puts in the way
  // would otherwise start under the running calls and drop what it held at the switch (read as
  // loss, it brought the start rate down to a fraction before the first step began).
  if (!c.steps.empty() && !lab.shape(callers, c.steps.front().shape)) {
    r.error = "the lab could not shape the first step: " + lab.error();
    finish(false);
    return r;
  }
  for (auto& call : calls)
    if (!call->start() || !call->placeCall(40000)) {
      r.error = "the call did not start\n" + call->describe();
      finish(false);
      return r;
    }

  // The steps, sampled twice a second.
  const int64_t t0 = netMonotonicUs();
  std::vector<int64_t> stepStartUs;
  std::vector<uint64_t> last(c.calls, 0);
  // One call is read from the callers' uplink. With two, that uplink mixes both, so each call is
  // read from the downlink of its own callee.
  auto bytesOf = [&](int i) {
    return c.calls == 1 ? upBytes(lab.counters(callers)) : downBytes(lab.counters(callees[i]));
  };
  // Takes the starting counts so that traffic from setting up the calls is not put into the first
  // sample.
  for (int i = 0; i < c.calls; ++i) last[i] = bytesOf(i);
  int64_t lastUs = t0;
  double stepEnd = 0;
  for (const LinkStep& step : c.steps) {
    if (!lab.shape(callers, step.shape)) {
      r.error = "the lab could not shape step \"" + step.name + "\": " + lab.error();
      finish(true);
      return r;
    }
    stepStartUs.push_back(netMonotonicUs());
    // Read after the link is reshaped and subtracted from later readings, so the counts in the
    // samples start anew with each step.
    const NetLab::RateStats base = lab.rateStats(callers);
    uint64_t stepSent = 0, stepDropped = 0;
    // Ends are added up from t0, not from when a step began, so a late finish shortens the next
    // step and does not push back the whole run.
    stepEnd += step.seconds;
    while ((netMonotonicUs() - t0) / 1e6 < stepEnd) {
      // The calls take turns, each for its part of the half second: 500 ms for one call, 250 ms
      // each for two.
      for (auto& call : calls)
        if (!call->run(500 / c.calls)) {
          r.error = "the call broke off in step \"" + step.name + "\"\n" + call->describe();
          finish(false);
          return r;
        }
      const int64_t now = netMonotonicUs();
      LinkSample s;
      s.step = static_cast<int>(stepStartUs.size()) - 1;
      s.seconds = (now - t0) / 1e6;
      s.linkKbps = step.shape.rateKbit;
      for (int i = 0; i < c.calls; ++i) {
        const uint64_t b = bytesOf(i);
        // Bytes over the time really elapsed: 37500 bytes in 0.5 s are 300 kbit, or 600 kbit/s.
        if (now > lastUs) s.sendKbps[i] = double(b - last[i]) * 8 / 1000 / ((now - lastUs) / 1e6);
        last[i] = b;
      }
      // A reading that failed (tc busy) gives zeros: the counts only grow within a step.
      const NetLab::RateStats rs = lab.rateStats(callers);
      // If the step began at 1000 and had reached 400, a failed reading of 0 gives 0 - 0 = 0, and
      // the larger value, 400, is kept.
      s.upSentPackets = std::max(stepSent, rs.upSentPackets - std::min(rs.upSentPackets, base.upSentPackets));
      s.upDropped = std::max(stepDropped, rs.upDropped - std::min(rs.upDropped, base.upDropped));
      stepSent = s.upSentPackets;
      stepDropped = s.upDropped;
      lastUs = now;
      r.samples.push_back(s);
    }
  }
  const int64_t endUs = netMonotonicUs();
  finish(true);
  // After the processes ended: the speaker files are complete then.
  std::vector<media_tools::TimedDelay> g2g = timedGlassToGlass(*calls[0], 0, 1, 5000);
  // Delays come from the first call alone, also when two calls share the link.
  std::vector<media_tools::TimedDelay> m2e = timedMouthToEar(*calls[0], 0, 1, paths.wav);

  // The figures of each step.
  std::vector<double> stepStartSeconds;
  for (int64_t us : stepStartUs) stepStartSeconds.push_back((us - t0) / 1e6);
  r.steps = linkStepFigures(c, r.samples, stepStartSeconds);
  for (size_t k = 0; k < r.steps.size(); ++k) {
    StepFigures& f = r.steps[k];
    // Includes its start and excludes its end, so a delay measured right at a change belongs to
    // the new step; the last step runs to the end of sampling.
    const int64_t fromUs = stepStartUs[k], toUs = k + 1 < stepStartUs.size() ? stepStartUs[k + 1] : endUs;
    std::vector<double> gv, mv;
    for (const auto& d : g2g)
      if (d.atUs >= fromUs && d.atUs < toUs) gv.push_back(d.ms);
    for (const auto& d : m2e)
      if (d.atUs >= fromUs && d.atUs < toUs) mv.push_back(d.ms);
    f.glassToGlassMs = median(gv);
    f.mouthToEarMs = median(mv);
  }
  // The open link's delay is the reference: 340 ms in a step against 140 ms there means 200 ms of
  // queue. A step faster than the reference gives 0, and without a measurement on either side
  // queueMs is left alone.
  const double openG2g = r.steps.empty() ? -1 : r.steps.back().glassToGlassMs;
  for (StepFigures& f : r.steps)
    if (f.glassToGlassMs >= 0 && openG2g >= 0) f.queueMs = std::max(0.0, f.glassToGlassMs - openG2g);
  r.ok = true;
  return r;
}

}  // namespace testing_support
