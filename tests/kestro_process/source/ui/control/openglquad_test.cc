/*
 * Checks the corner positions and texture coordinates that computeQuad works out for a frame of fw
 * x fh in a window of ww x wh.
 */
#include "kestro_process/source/ui/control/openglrenderwidget.h"

#include <gtest/gtest.h>

namespace kestro_native {
namespace {

TEST(OpenGlQuad, CornersAndTextureTable) {
  // In the first case 1280 x 720 shrinks by half to 640 x 360, and 360 / 480 gives 0.75. In the
  // third, mode 2 fills the window: 640 x 480 grows to 800 x 600, of which 480 rows show, so a
  // tenth is cut at each end and the coordinate is 0.9.
  struct Case {
    int mode;
    bool mirrored;
    int fw, fh, ww, wh;
    float x0, y0, tx0, ty0;  // the bottom-left corner and its texture coordinate
  } cases[] = {
      {0, false, 1280, 720, 640, 480, -1.0f, -0.75f, 0.0f, 1.0f},
      {2, false, 720, 1280, 640, 480, -0.421875f, -1.0f, 0.0f, 1.0f},
      {2, false, 640, 480, 800, 480, -1.0f, -1.0f, 0.0f, 0.9f},
      {0, true, 1280, 720, 640, 480, -1.0f, -0.75f, 1.0f, 1.0f},
  };
  for (const auto& c : cases) {
    float v[8], t[8];
    ASSERT_TRUE(OpenGLRenderWidget::computeQuad(c.mode, c.mirrored, c.fw, c.fh, c.ww, c.wh, v, t));
    EXPECT_NEAR(v[0], c.x0, 1e-4) << c.fw << "x" << c.fh << " in " << c.ww << "x" << c.wh;
    EXPECT_NEAR(v[1], c.y0, 1e-4);
    // The last vertex is the opposite corner, so mirrored signs mean that the quad is centred.
    EXPECT_NEAR(v[6], -c.x0, 1e-4);
    EXPECT_NEAR(v[7], -c.y0, 1e-4);
    EXPECT_NEAR(t[0], c.tx0, 1e-4);
    EXPECT_NEAR(t[1], c.ty0, 1e-4);
  }
  float v[8], t[8];
  EXPECT_FALSE(OpenGLRenderWidget::computeQuad(0, false, 0, 720, 640, 480, v, t));
}

}  // namespace
}  // namespace kestro_native
