#pragma once
// The language a user-facing message is worded in. Running a document words its messages in Chinese; the
// language tools answer an English session in English, and readers that serve both take this choice.

namespace quivane::util {

enum class MessageLanguage : bool { Chinese, English };

} // namespace quivane::util
