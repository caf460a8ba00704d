/*
 * Checks that a counted object is deleted exactly when its last reference goes, through copies,
 * moves and a manual release.
 */
#include "platform/rtc/ref_count.h"

#include <gtest/gtest.h>

namespace {

// The count lives outside the object so that it can still be read after the delete.
struct Probe : public rtc::RefCountInterface {
  explicit Probe(int* deleted) : deleted_(deleted) {}
  ~Probe() override { ++*deleted_; }
  int* deleted_;
};

TEST(RefCountTest, LastReleaseDeletes) {
  int deleted = 0;
  {
    rtc::scoped_refptr<Probe> a(new rtc::RefCountedObject<Probe>(&deleted));
    rtc::scoped_refptr<Probe> b = a;
    EXPECT_EQ(a.get(), b.get());
    a = nullptr;
    EXPECT_EQ(deleted, 0);
  }
  EXPECT_EQ(deleted, 1);
}

TEST(RefCountTest, MoveKeepsOneReference) {
  int deleted = 0;
  auto a = rtc::make_ref_counted<Probe>(&deleted);
  EXPECT_TRUE(a->HasOneRef());
  rtc::scoped_refptr<rtc::RefCountedObject<Probe>> b(std::move(a));
  EXPECT_FALSE(a);
  EXPECT_TRUE(b->HasOneRef());
  // release() gives up the pointer without dropping the reference, so the Release call below has
  // to drop it, and its answer of 0 means none is left.
  Probe* raw = b.release();
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(raw->Release(), 0);
  EXPECT_EQ(deleted, 1);
}

}  // namespace
