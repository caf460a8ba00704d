// A link to a fake chat client over a real FIFO pair: the client is connected and the link ready
// before each test; what the link receives is recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "tests/orlix_call_process/source/communication/recording_callback.h"
#include "tests/support/chat_client/fake_chat_client.h"

namespace testsupport {

class ChatLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    chat_ = std::make_unique<FakeChatClient>(FakeChatClient::testSettings());
    ASSERT_TRUE(chat_->ok());
    link_ = std::make_shared<rora_call::YMessageTransfer>(chat_->pipePair(), &callback_,
                                                          FakeChatClient::testSettings());
    ASSERT_TRUE(link_->isReady());
    ASSERT_TRUE(chat_->connect(2000));
  }
  void TearDown() override {
    link_.reset();
    chat_.reset();
  }

  RecordingCallback callback_;
  std::unique_ptr<FakeChatClient> chat_;
  std::shared_ptr<rora_call::YMessageTransfer> link_;
};

}  // namespace testsupport
