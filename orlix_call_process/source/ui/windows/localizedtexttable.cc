/*
 * Turns a text id into a Vietnamese or English string for the call windows. Two parallel arrays
 * are copied once into a constant map; a lookup picks the entry by id and language, then puts the
 * current help link in place of its marker. format() does the same and then fills in the caller's
 * arguments. The table never changes after it is built, the chosen language is atomic and the help
 * link sits behind a mutex, so lookups and changes may come from different threads.
 */
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

#include <cstdarg>
#include <cwchar>
#include <mutex>
#include <vector>

#include <atomic>

#include <QString>
#include <QUrl>

namespace rora_call {
namespace {

// The position in the array is the text id, so a text inserted or removed in the middle shifts
// every id after it, including the numbers used elsewhere, such as those that choose the
// end-of-call tone. Both arrays must keep the same order. An array shorter than kEntryCount still
// compiles, but its tail is null pointers, which cannot become strings.
const wchar_t* const kVietnameseTexts[LocalizedTextTable::kEntryCount] = {
      L"Đang kết nối ...",
      L"Đang gọi tới",
      L"Đang đổ chuông ...",
      L"Orlix: Cuộc gọi thoại đến",
      L"Orlix: Cuộc gọi video đến",
      L"Cuộc gọi thoại",
      L"Cuộc gọi video",
      L"Cuộc gọi nhóm",
      L"Đang vào cuộc gọi...",
      L"Kết thúc",
      L"Cuộc gọi kết thúc do kết nối kém",
      L"Đang kiểm tra thiết bị...",
      L"Từ chối",
      L"Hủy",
      L"Bỏ qua",
      L"Trả lời",
      L"Trả lời không bật camera",
      L"Trả lời thoại",
      L"Trả lời video",
      L"Camera",
      L"Loa",
      L"Kết thúc",
      L"Micro",
      L"Chia sẻ màn hình",
      L"Orlix không tìm thấy micro trên máy tính của bạn.\nVui lòng kiểm tra và thử lại.",
      L"Orlix không tìm thấy loa/tai nghe trên máy tính của bạn.\nVui lòng kiểm tra và thử lại.",
      L"Orlix không tìm thấy camera trên máy tính của bạn.\nVui lòng kiểm tra và thử lại.",
      L"Kết nối không ổn định, vui lòng thử lại sau",
      L"Orlix Call",
      L"Cuộc gọi Orlix",
      L"Bạn đã tắt mic",
      L"Bạn đã tắt loa",
      L"Bạn đã tắt camera",
      L"%ls đang tắt mic",
      L"Bạn và %ls đang tắt mic",
      L"%ls đang tắt camera",
      L"Bạn đã tắt camera và mic",
      L"%ls đang tắt camera và mic",
      L"%ls đã tạm dừng camera",
      L"%ls đã tạm dừng camera và tắt mic",
      L"Đã tắt tiếng",
      L"Đã bật tiếng",
      L"<img src=':/icon/resources/svg/micoffsolid.svg' width='24' height='24' style='vertical-align:top'/> Mic của bạn đang tắt.<br>Vui lòng nhấn giữ phím cách để bật mic.",
      L"<img src=':/icon/resources/svg/speakeroff.svg' width='24' height='24' style='vertical-align:top'/> Loa của bạn đang tắt tiếng.<br>Vui lòng bật loa để nghe người khác.",
      L"Vui lòng tiếp tục giữ phím cách để tạm bật mic.",
      L"Bật loa",
      L"Tắt loa",
      L"Bật camera",
      L"Tắt camera",
      L"Người nhận hiện không liên lạc được",
      L"Người nhận không bắt máy",
      L"Người nhận không bắt máy",
      L"Người nhận đã từ chối cuộc gọi",
      L"Người nhận đang bận",
      L"Lỗi mạng. Vui lòng thử lại sau.",
      L"Mất kết nối",
      L"Cuộc gọi bị gián đoạn",
      L"%ls đã nhận một cuộc gọi khác.\nBạn có thể gọi lại sau ít phút nữa",
      L"Lỗi luồng dữ liệu\nVui lòng thử lại",
      L"Kết nối của bạn không ổn định",
      L"Kết nối của %ls không ổn định",
      L"Kết nối của %ls kém.",
      L"Đang chuyển kết nối internet...",
      L"Vui lòng kiểm tra mạng của bạn.",
      L"Mất kết nối do mạng kém.",
      L"Orlix đang kết nối lại.",
      L"Vui lòng chờ trong giây lát",
      L"Thiết bị mặc định",
      L"Mặc định",
      L"Chế độ xem:",
      L"Xem người nói",
      L"Xem dạng lưới",
      L"Đang chia sẻ",
      L"Đang đến",
      L"Đã rời",
      L"Nhỡ",
      L"Mất hình",
      L"Không hỗ trợ",
      L"Mất kết nối",
      L"Không bắt máy",
      L"Không có kết nối",
      L"Đã chặn bạn",
      L"Đã từ chối",
      L"Đang bận",
      L"mời bạn vào cuộc gọi nhóm",
      L"Đang kết nối...",
      L"Bật tiếng",
      L"Tắt tiếng",
      L"Bật/Tắt âm thanh",
      L"Tắt/Bật tiếng",
      L"Cài đặt micro",
      L"Bật/Tắt camera",
      L"Cài đặt camera",
      L"Kết thúc",
      L"Toàn màn hình",
      L"Thoát toàn màn hình",
      L"Chia đôi màn hình",
      L"Dừng chia đôi màn hình",
      L"Chia sẻ màn hình",
      L"Dừng chia sẻ màn hình",
      L"Camera của bạn sẽ tắt trong khi chia sẻ màn hình",
      L"Thêm thành viên",
      L"Cài đặt",
      L"Xem hội nghị",
      L"Xem dạng lưới",
      L"Đã được người khác thêm vào.",
      L" đã kết thúc cuộc gọi.",
      L"Không còn ai trong cuộc gọi.",
      L"Xin lỗi, những người tham gia không dùng phiên bản hỗ trợ Cuộc gọi nhóm hoặc đã chặn bạn.\nVui lòng nhắc bạn bè cập nhật Orlix PC mới nhất và bỏ chặn bạn để trải nghiệm Cuộc gọi nhóm!",
      L"Số người tham gia đã đủ",
      L"Thông báo",
      L"ĐÃ HIỂU",
      L"Orlix Call",
      L"Cuộc gọi Orlix",
      L"Một số thiết bị đã thay đổi,\nbấm vào đây để điều chỉnh",
      L"Có micro mới được kết nối\nBấm nút Cài đặt để điều chỉnh",
      L"Có loa mới được kết nối\nBấm nút Cài đặt để điều chỉnh",
      L"Có camera mới được kết nối\nBấm nút Cài đặt để điều chỉnh",
      L"Lỗi thiết bị",
      L"BỎ QUA",
      L"CÀI ĐẶT",
      L"Lưu ý: Mất kết nối với micro hiện tại.\nVui lòng bấm nút Cài đặt để điều chỉnh và kiểm tra lại",
      L"Lưu ý: Mất kết nối với loa hiện tại.\nVui lòng bấm nút Cài đặt để điều chỉnh và kiểm tra lại",
      L"Lưu ý: Mất kết nối với camera hiện tại.\nVui lòng bấm nút Cài đặt để điều chỉnh và kiểm tra lại",
      L"Lưu ý: Không thể dùng micro hiện tại.\nVui lòng bấm nút Cài đặt để chuyển sang thiết bị khác và kiểm tra lại",
      L"Lưu ý: Không thể dùng loa hiện tại.\nVui lòng bấm nút Cài đặt để chuyển sang thiết bị khác và kiểm tra lại",
      L"Lưu ý: Không thể dùng camera hiện tại.\nVui lòng bấm nút Cài đặt để chuyển sang thiết bị khác và kiểm tra lại",
      L"Lưu ý: Micro của bạn có thể gặp lỗi thu âm.\nVui lòng bấm nút Cài đặt để chuyển sang thiết bị khác và kiểm tra lại",
      L"Mất kết nối với màn hình đang chia sẻ.\nVui lòng kiểm tra và thử lại",
      L"Bạn chưa có đủ thiết bị khả dụng để thực \n hiện cuộc gọi, vui lòng kiểm tra lại",
      L"Bạn chưa kết nối đủ thiết bị để thực hiện cuộc gọi, vui lòng kiểm tra lại",
      L"Bạn chưa kết nối camera",
      L"Không tìm thấy thiết bị",
      L"Camera đã sẵn sàng",
      L"Bạn chưa kết nối micro",
      L"Không tìm thấy thiết bị",
      L"Micro đang được sử dụng",
      L"Không thể dùng micro của bạn",
      L"Không tìm thấy micro. <a href={HELP_LINK}>Xem cách khắc phục</a>",
      L"Loa đang được sử dụng",
      L"Không thể dùng loa của bạn",
      L"Không tìm thấy loa. <a href={HELP_LINK}>Xem cách khắc phục</a>",
      L"Camera đang được sử dụng",
      L"Không thể dùng camera của bạn",
      L"Không tìm thấy camera.",
      L"Micro đã sẵn sàng",
      L"Bạn chưa kết nối loa",
      L"Loa đã sẵn sàng",
      L"Không tìm thấy thiết bị",
      L"Trạng thái thiết bị",
      L"Không tìm thấy micro của bạn",
      L"Không tìm thấy loa của bạn",
      L"Camera của bạn tạm tắt trong cuộc gọi vì Orlix không tìm thấy camera.\n\nVui lòng kiểm tra kết nối camera và thử lại.",
      L"Không tìm thấy micro của bạn. Vui lòng kiểm tra lại thiết bị hoặc xem <a style=\"color:#0068FF\" href={HELP_LINK}>hướng dẫn</a>",
      L"Không tìm thấy loa của bạn. Vui lòng kiểm tra lại thiết bị hoặc xem <a style=\"color:#0068FF\" href={HELP_LINK}>hướng dẫn</a>",
      L"Không tìm thấy camera của bạn. Vui lòng kiểm tra lại thiết bị hoặc xem <a style = \"color:#0068FF\" href={HELP_LINK}>hướng dẫn</a>",
      L"Không thể dùng micro của bạn. Vui lòng thử kết nối lại hoặc kiểm tra <a style=\"color:#0068FF\" href=SETTING_LINK>cài đặt thiết bị</a>",
      L"Không thể dùng loa của bạn. Vui lòng thử kết nối lại hoặc kiểm tra <a style=\"color:#0068FF\" href=SETTING_LINK>cài đặt thiết bị</a>",
      L"Không thể dùng camera của bạn. Vui lòng kiểm tra lại hoặc vào <a style=\"color:#0068FF\" href=SETTING_LINK>cài đặt thiết bị</a>",
      L"<b>Nhắc nhở</b>: Có vẻ âm thanh từ micro hiện tại của bạn quá nhỏ.",
      L"<b>Có thể:</b><br>1. Bạn đang không nói.<br>2. Micro của bạn gặp vấn đề, hãy thử micro khác.",
      L"Vào cài đặt",
      L"Gọi sau",
      L"Xem hướng dẫn",
      L"Không tìm thấy camera của bạn",
      L"Tuyệt, camera đã kết nối\nBắt đầu gọi video ngay!",
      L"Chuyển sang gọi thoại",
      L"Bắt đầu gọi video",
      L"Đã hiểu",
      L"Không thể thực hiện cuộc gọi",
      L"Không thể nhận cuộc gọi",
      L"Không hiện cuộc gọi đến nếu không tìm thấy micro",
      L"Không hiện cuộc gọi đến nếu không tìm thấy loa",
      L"Không thể thực hiện cuộc gọi video",
      L"Không tìm thấy micro của bạn",
      L"Không tìm thấy loa của bạn",
      L"Không thể kết nối tới máy chủ, vui lòng kiểm tra kết nối mạng",
      L"Cuộc gọi không hợp lệ:",
      L"%ls hiện không muốn nhận cuộc gọi.",
      L"%ls đang dùng phiên bản chưa hỗ trợ Cuộc gọi thoại Orlix.",
      L"%ls đang dùng phiên bản chưa hỗ trợ Cuộc gọi video Orlix.",
      L" và %d người khác",
      L"Cấp quyền camera để gọi",
      L"Cấp quyền mic để gọi",
      L"Cấp quyền ghi màn hình để chia sẻ",
      L"Để gọi video, bạn cần cấp cho Orlix quyền dùng camera<br><br>Vui lòng chọn <b>Orlix</b> trong <b>Tùy chọn hệ thống \\ Bảo mật<br>& Quyền riêng tư \\ Quyền riêng tư \\ Camera.",
      L"Để gọi, bạn cần cấp cho Orlix quyền dùng mic<br><br>Vui lòng chọn <b>Orlix</b> trong <b>Tùy chọn hệ thống \\ Bảo mật<br>& Quyền riêng tư \\ Quyền riêng tư \\ Micro.</b>",
      L"Để chia sẻ màn hình, bạn cần cấp cho Orlix quyền ghi màn hình,<br>hướng dẫn:<br><br>Vui lòng chọn <b>Orlix</b> trong <b>Tùy chọn hệ thống \\ Bảo mật<br>& Quyền riêng tư \\ Quyền riêng tư \\ Ghi màn hình.</b><br><br>Vui lòng thử <b>bỏ chọn rồi chọn lại</b> nếu vẫn thấy thông báo này.",
      L"Mở cài đặt",
      L"Đóng",
      L"Thoát",
      L"Gọi lại",
      L"<img src=':/icon/resources/offical/success.png' width='16' height='16'> Cuộc gọi được mã hóa",
      L"Đã chọn lại loa phù hợp với micro bạn đang dùng.",
      L"Đã xảy ra lỗi khi chia sẻ màn hình. Vui lòng thử lại sau.",
      L"Đã dừng chia sẻ cửa sổ vì cửa sổ được chia sẻ đã đóng.",
      L"Chia sẻ màn hình",
      L"Chọn màn hình để trình chiếu",
      L"Toàn bộ màn hình",
      L"Cửa sổ ứng dụng",
      L"Chia sẻ âm thanh máy tính",
      L"Đang chia sẻ màn hình",
      L"Dừng chia sẻ",
      L"%ls đang chia sẻ màn hình.",
      L"Cuộc gọi chỉ cho phép một người chia sẻ màn hình.<br>Vui lòng thử lại sau khi %ls dừng chia sẻ màn hình.",
      L"%ls đã chia sẻ màn hình.",
      L"%ls đã dừng chia sẻ màn hình.",
      L"Chọn camera",
      L"Chọn loa",
      L"Chọn micro",
      L"Chỉ có thể chia sẻ màn hình trong cuộc gọi video",
      L"Chỉ có thể dùng camera trong cuộc gọi video",
      L"Ghim",
      L"Bỏ ghim",
};

// Each entry needs the same placeholders, in the same order, as its Vietnamese twin, since a
// caller of format() passes its arguments without knowing the language. %ls takes a wide string on
// every platform, while the meaning of %s in wide formats differs between C libraries. Some
// entries begin with a space because they continue a sentence, such as " and %d others".
const wchar_t* const kEnglishTexts[LocalizedTextTable::kEntryCount] = {
      L"Connecting ...",
      L"Dialing to",
      L"Ringing ...",
      L"Orlix: Incoming audio call",
      L"Orlix: Incoming video call",
      L"Audio call",
      L"Video call",
      L"Group call",
      L"Entering call...",
      L"Call ended",
      L"Call ended due to poor connection",
      L"Checking device...",
      L"Reject",
      L"Cancel",
      L"Dismiss",
      L"Accept",
      L"Accept without turn on camera",
      L"Accept",
      L"Video accept",
      L"Camera",
      L"Speaker",
      L"End call",
      L"Micro",
      L"Share screen",
      L"Orlix cannot detect microphone on your computer.\nPlease check and retry.",
      L"Orlix cannot detect speaker/headphone on your computer.\nPlease check and retry.",
      L"Orlix cannot detect camera on your computer.\nPlease check and retry.",
      L"Connection is unstable, please try again later",
      L"Orlix Call",
      L"Orlix Call",
      L"You turned mic off",
      L"You turned speaker off",
      L"You turned camera off",
      L"%ls turned mic off",
      L"You and %ls turned mic off",
      L"%ls turned camera off",
      L"You turned camera and mic off",
      L"%ls turned camera and mic off",
      L"%ls paused camera",
      L"%ls paused camera and turned mic off",
      L"Muted",
      L"Unmuted",
      L"<img src=':/icon/resources/svg/micoffsolid.svg' width='24' height='24' style='vertical-align:top'/> Your mic is off.<br>Please press and hold space key to turn the mic on.",
      L"<img src=':/icon/resources/svg/speakeroff.svg' width='24' height='24' style='vertical-align:top'/> Your speaker is on mute.<br>Please turn it on to hear the others.",
      L"Please keep holding space key to temporarily turn on your mic.",
      L"Speaker on",
      L"Speaker off",
      L"Camera on",
      L"Camera off",
      L"The receiver is unavailable",
      L"The receiver did not pick up",
      L"The receiver(s) did not pick up",
      L"The receiver declined call",
      L"The receiver is busy",
      L"Network problem. Please try again later.",
      L"Disconnect",
      L"Call interrupted",
      L"%ls received another call. You can call back after a few minutes",
      L"Error in stream\nPlease try again",
      L"Your connection is unstable",
      L"%ls's connection is unstable",
      L"%ls's connection is poor.",
      L"Switching internet connection...",
      L"Please check your network.",
      L"Connection is lost due to poor internet.",
      L"Orlix is reconnecting.",
      L"Please wait for a while",
      L"Default device",
      L"Default device",
      L"View mode:",
      L"Speaker view",
      L"Grid view",
      L"Sharing",
      L"Coming",
      L"Left",
      L"Missed",
      L"Lost video",
      L"Not supported",
      L"Disconnect",
      L"Didn't pick up",
      L"No connection",
      L"Blocked",
      L"Rejected",
      L"Busy",
      L"invites you to the group call",
      L"Connecting...",
      L"Unmute",
      L"Mute",
      L"On/Off sound",
      L"Mute/Unmute",
      L"Microphone setting",
      L"On/Off camera",
      L"Camera setting",
      L"Hang up",
      L"Full Screen",
      L"Exit full Screen",
      L"Split screen",
      L"Stop split screen",
      L"Share screen",
      L"Stop sharing screen",
      L"Your camera will be turned off during screen sharing",
      L"Add member",
      L"Setting",
      L"Conference view",
      L"Grid view",
      L"Already added by another user.",
      L" ended the call.",
      L"There was no one left in the call.",
      L"Sorry, the participants are not using the supported version of Group Call or have blocked you.\nPlease inform your friends to update to the latest version of Orlix PC and stop blocking you to experience Call Group feature!",
      L"Number of participants is full",
      L"Notification",
      L"OK",
      L"Orlix Call",
      L"Orlix Call",
      L"Some devices have been changed,\nclick here to adjust",
      L"New Microphone connection\nClick Setting button to adjust",
      L"New Speaker connection\nClick Setting Button to adjust",
      L"New Camera connection\nClick Setting Button to adjust",
      L"Device problem",
      L"DISMISS",
      L"SETTING",
      L"Notice: Connection to current Microphone is lost.\nPlease click Setting Button to adjust and check again",
      L"Notice: Connection to current Speaker is lost.\nPlease click Setting Button to adjust and check again",
      L"Notice: Connection to current Camera is lost.\nPlease click Setting Button to adjust and check again",
      L"Notice: Current Microphone cannot be used.\nPlease click Setting Button to switch to another device and check again",
      L"Notice: Current Speaker cannot be used.\nPlease click Setting Button to switch to another device and check again",
      L"Notice: Current Camera cannot be used.\nPlease click Setting Button to switch to another device and check again",
      L"Notice: Your microphone may have a recording problem.\nPlease click Setting Button to switch to another device and check again",
      L"Lost connection to current sharing screen.\nPlease check and try again",
      L"You do not have enough available devices to make\n a call, please check again",
      L"You do not have enough devices connection to make call, please check again",
      L"You do not have camera connection",
      L"No device found",
      L"Camera is ready",
      L"You do not have microphone connection",
      L"No device found",
      L"Microphone in use",
      L"Unable to use your microphone",
      L"Microphone not found. <a href={HELP_LINK}>See how to fix</a>",
      L"Speakers in use",
      L"Unable to use your speakers",
      L"Speakers not found. <a href={HELP_LINK}>See how to fix</a>",
      L"Camera in use",
      L"Unable to use your camera",
      L"Camera not found.",
      L"Microphone is ready",
      L"You do not have speaker connection",
      L"Speaker is ready",
      L"No device found",
      L"Device status",
      L"We cannot detect your microphone",
      L"We cannot detect your speakers",
      L"Your camera is temporarily turned off in call because Orlix cannot find your camera.\n\nPlease check the camera connection and try again.",
      L"We can't detect your microphone. Please check again or see <a style=\"color:#0068FF\" href={HELP_LINK}>instructions</a>",
      L"We can't detect your speaker. Please check again or see <a style=\"color:#0068FF\" href={HELP_LINK}>instructions</a>",
      L"We can't detect your camera Please check again or see <a style = \"color:#0068FF\" href={HELP_LINK}>instructions</a>",
      L"Unable to use your microphone. Please try reconnecting or check <a style=\"color:#0068FF\" href=SETTING_LINK>device setting</a>",
      L"Unable to use your speakers. Please try reconnecting or check <a style=\"color:#0068FF\" href=SETTING_LINK>device setting</a>",
      L"Unable to use your camera. Please check again or visit <a style=\"color:#0068FF\" href=SETTING_LINK>device setting</a>",
      L"<b>Remind</b>: Seems like sound from your current micro is too low.",
      L"<b>Maybe:</b><br>1. You are not talking.<br>2. Your microphone is having problems, try another one.",
      L"Visit settings",
      L"Call later",
      L"See instructions",
      L"We cannot detect your camera",
      L"Great, camera is connected\nStart video call now!",
      L"Switch to audio call",
      L"Start video call",
      L"Ok, got it",
      L"Unable to make call",
      L"Unable to receive call",
      L"Don't show incoming calls if micro is not found",
      L"Don't show incoming calls if speaker is not found",
      L"Unable to make video call",
      L"We cannot detect your microphone",
      L"We cannot detect your speakers",
      L"Cannot connect to server, please check your network connection",
      L"Invalid call:",
      L"%ls doesn't want to receive calls.",
      L"%ls is using a version that doesn't support Orlix audio call.",
      L"%ls is using a version that doesn't support Orlix video call.",
      L" and %d others",
      L"Give camera permission to call",
      L"Give mic permission to call",
      L"Give screen recording permission to share",
      L"To make video call, you need to give Orlix permission to use camera<br><br>Please select <b>Orlix</b> in <b>System Preferences \\ Security<br>& Privacy \\ Privacy \\ Camera.",
      L"To make call, you need to give Orlix permission to use mic<br><br>Please select <b>Orlix</b> in <b>System Preferences \\ Security<br>& Privacy \\ Privacy \\ Microphone.</b>",
      L"To use share screen feature, you need to give Orlix permission to record screen,<br>instruction:<br><br>Please select <b>Orlix</b> in <b>System Preferences \\ Security<br>& Privacy \\ Privacy \\ Screen Recording.</b><br><br>Please try to <b>unselect then select again</b> if continue seeing this notification.",
      L"Open setting",
      L"Close",
      L"Close",
      L"Call back",
      L"<img src=':/icon/resources/offical/success.png' width='16' height='16'> Encrypted call",
      L"Reselected the speaker that matches the microphone you are using.",
      L"Error occurred while sharing the screen. Please try again later.",
      L"Windows sharing has stopped as the shared window is closed.",
      L"Share screen",
      L"Select a screen to present",
      L"An entire screen",
      L"An application windows",
      L"Share computer sound",
      L"Currently sharing screen",
      L"Stop sharing",
      L"%ls is sharing their screen.",
      L"Orlix Group call only allows one person sharing screen at a time.<br>Please try again after %ls stops sharing their screen.",
      L"%ls have shared screen.",
      L"%ls have stopped sharing screen.",
      L"Select a Camera",
      L"Select a Speaker",
      L"Select a Micro",
      L"Share screen is only available in video call",
      L"Camera is only available in video call",
      L"Pin partner",
      L"Unpin partner",
};

// Index into an entry's two texts, shared by the whole process. It is initialized as a constant,
// so it is ready before the table's constructor writes to it.
std::atomic<int32_t> g_language{0};

// A function-local static is built on first use and in a thread-safe way, so the lock works even
// if it is needed during static initialization.
std::mutex& helpLinkMutex() {
  static std::mutex m;
  return m;
}
// Returns a reference to the shared string, so the caller must hold helpLinkMutex() for as long as
// it uses it.
std::wstring& helpLinkStorage() {
  // Starts as the default link, which stays in use until setHelpOrigin() accepts another. Widening
  // char by char is right only for ASCII, so the default link has to be plain ASCII.
  static std::wstring link = [] {
    std::string narrow = LocalizedTextTable::kDefaultHelpLink;
    return std::wstring(narrow.begin(), narrow.end());
  }();
  return link;
}

// Replaces each help link marker in the text with the current link. With asFormat the result is
// going to be a printf format, so the link's percent signs are escaped first; without it the link
// goes in unchanged.
std::wstring withHelpLink(std::wstring text, bool asFormat = false) {
  const std::wstring marker = LocalizedTextTable::kHelpLinkMarker;
  size_t at = text.find(marker);
  // Texts without a marker leave here, before any lock is taken.
  if (at == std::wstring::npos) return text;
  std::wstring link;
  {
    // The link is copied under the lock and used after it, so one text gets the same link at all
    // its markers even if setHelpOrigin() runs meanwhile.
    std::lock_guard<std::mutex> lock(helpLinkMutex());
    link = helpLinkStorage();
  }
  // In a format, a link part such as "a%20b" would be read as a conversion and consume an argument
  // that was never passed. It becomes "a%%20b", which vswprintf prints as "a%20b" again.
  if (asFormat) {
    std::wstring escaped;
    for (wchar_t c : link) {
      escaped += c;
      if (c == L'%') escaped += L'%';
    }
    link.swap(escaped);
  }
  while (at != std::wstring::npos) {
    text.replace(at, marker.size(), link);
    // The search goes on behind the inserted link: with a marker at 10 and a link of 30 characters
    // it resumes at 40. A link that contained the marker itself therefore could not make the loop
    // endless.
    at = text.find(marker, at + link.size());
  }
  return text;
}

// The single table behind the static methods, filled during static initialization and constant
// from then on, which is why reading it needs no lock.
const LocalizedTextTable g_table;

}  // namespace

// Pairs the two arrays by position, so that one id leads to both languages.
LocalizedTextTable::LocalizedTextTable() {
  for (int32_t id = 0; id < kEntryCount; ++id) {
    Entry& e = entries_[id];
    e.texts[kVietnamese] = kVietnameseTexts[id];
    e.texts[kEnglish] = kEnglishTexts[id];
  }
  // The language belongs to the process and not to the object, so building another
  // LocalizedTextTable would also set the language back to index 0.
  g_language.store(0);
}

// Hands out the map by reference; it lives as long as the process, and callers can only read it.
const LocalizedTextTable::Map& LocalizedTextTable::table() { return g_table.entries_; }

// Finds the raw text, with its marker and placeholders still in it. The table is a parameter, so
// the function depends on no global state.
std::wstring LocalizedTextTable::lookup(const Map& table, int32_t id, int32_t language) {
  auto it = table.find(id);
  // An unknown id, or a language other than 0 or 1, gives an empty string instead of an error. The
  // range check also guards the array index in the next statement, because setLanguage() stores
  // whatever index it is given.
  if (it == table.end() || language < 0 || language > 1) return std::wstring();
  return it->second.texts[language];
}

// For texts without arguments. Placeholders are not processed, so an entry with %ls comes back
// with the %ls still in it; such entries belong to format().
std::wstring LocalizedTextTable::text(int32_t id) {
  return withHelpLink(lookup(table(), id, g_language.load()));
}

// The arguments must match the entry's placeholders in number, order and type: a const wchar_t*
// for %ls and an int for %d. Nothing checks them, and a std::wstring or QString object cannot be
// passed directly. The language is read once, so a switch during the call cannot mix two
// languages.
std::wstring LocalizedTextTable::format(int32_t id, ...) {
  // The help link goes into the format itself (its '%' doubled), so a text the arguments bring,
  // a name for one, is never taken for the link's marker.
  const std::wstring fmt = withHelpLink(lookup(table(), id, g_language.load()), true);
  // An unknown id or an unsupported language ends here, and the arguments are never read.
  if (fmt.empty()) return std::wstring();
  // vswprintf fails without output when the text does not fit, so grow until it does and then
  // keep the first 255 characters.
  std::vector<wchar_t> buf(256);
  // A result of 300 characters fails with the first buffer of 256, fits in the second of 1024 and
  // is then cut to 255.
  for (;;) {
    va_list args;
    // vswprintf uses up the argument list, so each attempt has to start it anew; reusing the old
    // one after a failure would be undefined.
    va_start(args, id);
    int n = vswprintf(buf.data(), buf.size(), fmt.c_str(), args);
    va_end(args);
    // The count leaves out the terminating null, so zero is a success too: the text is simply
    // empty.
    if (n >= 0) break;
    // Growing by four from 256 reaches this limit after six steps, so the seventh failed attempt
    // is the last. A negative result does not tell a short buffer from a bad format, and without
    // the limit a bad format would make the buffer grow without end.
    if (buf.size() >= (1u << 20)) {  // a malformed format, not a long text
      // After a failure the buffer's contents cannot be relied on, so it is ended at its first
      // character and the caller gets an empty string.
      buf[0] = L'\0';
      break;
    }
    // The contents need not be kept, since the next attempt writes from the start.
    buf.resize(buf.size() * 4);
  }
  // Copies up to the terminating null only, not the unused rest of the buffer.
  std::wstring out(buf.data());
  // The limit counts the finished text, with markup, help link and arguments included, so a long
  // argument can push the end of the sentence out.
  if (out.size() > 255) out.resize(255);
  return out;
}

// Looks a text up in a language named by the caller, without reading or changing the language the
// process has chosen. Like text(), it fills in the help link but no arguments.
std::wstring LocalizedTextTable::textFor(const std::string& languageCode, int32_t id) {
  // Only the exact code "en" selects English; "EN" and "en-US" fall back to Vietnamese like every
  // other code.
  int32_t language = languageCode == "en" ? kEnglish : kVietnamese;
  return withHelpLink(lookup(table(), id, language));
}

// Returns true only if the language really changed, so a caller can skip refreshing its texts
// otherwise. Strings already handed out keep their old language.
bool LocalizedTextTable::setLanguage(int32_t index) {
  // Storing and comparing in one atomic step means that, when two threads set the same new
  // language, just one of them is told about the change.
  return g_language.exchange(index) != index;
}

// Gives back the stored index as it is, even one for which lookup() has no text.
int32_t LocalizedTextTable::language() { return g_language.load(); }

// Points the help link at another server: the caller supplies scheme, host and optional port, and
// the path is always kHelpPath. A refused origin returns false and leaves the link in use
// untouched.
bool LocalizedTextTable::setHelpOrigin(const std::string& origin) {
  // Strict mode makes malformed input invalid, where the tolerant default would try to repair it.
  const QUrl url(QString::fromStdString(origin), QUrl::StrictMode);
  const QString scheme = url.scheme();
  // Only a bare web origin passes. User info, a query, a fragment or a path other than "/" would
  // be lost when the link is rebuilt below, so they are refused rather than silently dropped. QUrl
  // lowercases the scheme, so "HTTPS" passes as well, while a host name without a scheme fails.
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty() || !(url.path().isEmpty() || url.path() == "/") || url.hasQuery() ||
      url.hasFragment())
    return false;
  // The link is put together from the parsed parts instead of the input, so a trailing "/" does
  // not end up doubled before kHelpPath. The fully encoded host turns an international name into
  // its ASCII form, which the widening below depends on.
  std::string link = scheme.toStdString() + "://" + url.host(QUrl::FullyEncoded).toStdString();
  // QUrl reports -1 when no port was given. A port of 8443 adds ":8443" behind the host.
  if (url.port() != -1) link += ":" + std::to_string(url.port());
  link += kHelpPath;
  // Locked only for the swap itself, after all parsing is done, so lookups on other threads wait
  // as briefly as possible.
  std::lock_guard<std::mutex> lock(helpLinkMutex());
  // Affects texts looked up from now on; strings returned earlier still carry the previous link.
  helpLinkStorage() = std::wstring(link.begin(), link.end());
  return true;
}

// Returns a copy made under the lock, so the caller may keep it while another thread sets a new
// origin.
std::string LocalizedTextTable::helpLink() {
  std::lock_guard<std::mutex> lock(helpLinkMutex());
  const std::wstring& w = helpLinkStorage();
  // Narrowing each character undoes the widening done when the link was stored, and it loses
  // nothing as long as the link is ASCII.
  return std::string(w.begin(), w.end());
}

}  // namespace rora_call
