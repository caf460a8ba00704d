/*
 * Exercises opening, reading and writing named pipes, including the ends that are missing, late or
 * closed. Each test has its own directory with one FIFO in it. Opening a write end needs a reader,
 * so tests on a single thread open the read end first. A FifoWaker passed to reads and writes lets
 * another thread end a call that would otherwise wait.
 */
#include "platform/os/fifo.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

class FifoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it must not be a string literal.
    char tmpl[] = "/tmp/fifo_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/f";
    ASSERT_TRUE(os::createFifo(path_));
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so the files go first. Where a test made no plain
    // file, that unlink just fails and is ignored.
    unlink(path_.c_str());
    unlink((dir_ + "/plain").c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_, path_;
};

TEST_F(FifoTest, WriteEndWithoutReaderGivesUpAfterItsWait) {
  int error = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(os::openFifo(path_, os::FifoDirection::kWrite, 60, &error), -1);
  auto took = std::chrono::steady_clock::now() - start;
  // ENXIO is what a non-blocking open for writing reports while nobody has the FIFO open for
  // reading.
  EXPECT_EQ(error, ENXIO);
  // The bound is a little below the 60 ms wait to allow for timer rounding.
  EXPECT_GE(took, std::chrono::milliseconds(50));
  EXPECT_LT(took, std::chrono::seconds(2));
}

TEST_F(FifoTest, MissingPathFailsAtOnceAndIsNotCreated) {
  int error = 0;
  std::string missing = dir_ + "/missing";
  EXPECT_EQ(os::openFifo(missing, os::FifoDirection::kWrite, 5000, &error), -1);
  EXPECT_EQ(error, ENOENT);
  EXPECT_EQ(os::openFifo(missing, os::FifoDirection::kRead, 0, &error), -1);
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

TEST_F(FifoTest, WriteEndWaitsForAReaderThatComesLater) {
  int readFd = -1;
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int e = 0;
    readFd = os::openFifo(path_, os::FifoDirection::kRead, 0, &e);
  });
  int error = 0;
  int writeFd = os::openFifo(path_, os::FifoDirection::kWrite, 3000, &error);
  // The join comes before readFd is used, as the other thread writes it.
  late.join();
  EXPECT_GE(writeFd, 0);
  os::closeFd(writeFd);
  os::closeFd(readFd);
}

TEST_F(FifoTest, PrepareRefusesAFileThatIsNotAFifo) {
  std::string plain = dir_ + "/plain";
  int fd = open(plain.c_str(), O_CREAT | O_RDWR, 0600);
  int error = 0;
  EXPECT_FALSE(os::prepareFifo(fd, &error));
  EXPECT_EQ(error, EINVAL);
  EXPECT_FALSE(os::prepareFifo(-1, &error));
  close(fd);
}

TEST_F(FifoTest, ReadWriteAndClosedEnds) {
  // Needed before the write without a reader below: SIGPIPE would by default end the whole test
  // process.
  os::ignoreSigpipe();
  int error = 0;
  // A read end opens at once with a wait of 0, even with no writer. The write end then finds its
  // reader.
  int r = os::openFifo(path_, os::FifoDirection::kRead, 0, &error);
  int w = os::openFifo(path_, os::FifoDirection::kWrite, 1000, &error);
  ASSERT_GE(r, 0);
  ASSERT_GE(w, 0);
  ASSERT_TRUE(os::prepareFifo(r, &error));
  ASSERT_TRUE(os::prepareFifo(w, &error));
  os::FifoWaker waker;
  // More than the FIFO holds: the writer must wait for room while the reader drains.
  std::string big(300000, 'x');
  std::string got;
  std::thread reader([&] {
    char buf[65536];
    size_t n = 0;
    while (got.size() < big.size() &&
           os::readSome(r, waker, buf, sizeof(buf), &n, &error) == os::IoResult::kOk)
      got.append(buf, n);
  });
  // Linux pipes hold 64 KiB by default, so the 300000 bytes go through only while the reader
  // thread keeps draining.
  EXPECT_EQ(os::writeAll(w, waker, big.data(), big.size(), &error), os::IoResult::kOk);
  reader.join();
  EXPECT_EQ(got, big);

  os::closeFd(w);
  char buf[16];
  size_t n = 0;
  // The pipe is empty and its last writer has gone, so the read reports the end instead of
  // waiting.
  EXPECT_EQ(os::readSome(r, waker, buf, sizeof(buf), &n, &error), os::IoResult::kClosed);

  // r is still open, so a new writer can join the same FIFO.
  w = os::openFifo(path_, os::FifoDirection::kWrite, 1000, &error);
  ASSERT_GE(w, 0);
  os::prepareFifo(w, &error);
  os::closeFd(r);
  // No reader any more: EPIPE, not a signal.
  EXPECT_EQ(os::writeAll(w, waker, "abc", 3, &error), os::IoResult::kClosed);
  EXPECT_EQ(error, EPIPE);
  os::closeFd(w);
}

TEST_F(FifoTest, WakerEndsABlockedReadAndAFullWrite) {
  int error = 0;
  int r = os::openFifo(path_, os::FifoDirection::kRead, 0, &error);
  int w = os::openFifo(path_, os::FifoDirection::kWrite, 1000, &error);
  ASSERT_TRUE(os::prepareFifo(r, &error) && os::prepareFifo(w, &error));
  os::FifoWaker waker;
  EXPECT_FALSE(waker.woken());
  os::IoResult readResult = os::IoResult::kOk;
  std::thread blocked([&] {
    char buf[16];
    size_t n = 0;
    int e = 0;
    readResult = os::readSome(r, waker, buf, sizeof(buf), &n, &e);
  });
  // Gives the thread time to block in readSome. If wake comes first, the result is the same,
  // because the waker stays fired.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  waker.wake();
  blocked.join();
  EXPECT_EQ(readResult, os::IoResult::kStopped);
  EXPECT_TRUE(waker.woken());
  // The reader never drains: a large write stops on the (already fired) waker.
  std::string big(1 << 20, 'y');
  EXPECT_EQ(os::writeAll(w, waker, big.data(), big.size(), &error), os::IoResult::kStopped);
  os::closeFd(r);
  os::closeFd(w);
}

}  // namespace
