#pragma once
// Short texts that repeat across many small objects (a name in the syntax tree, an operator, the unit of a
// number): one pointer to a process-wide copy of the text, made once per distinct text and kept for the
// life of the process, so that the objects holding it stay small and copying one never allocates. A Word
// reads as its text and compares with texts; two Words of the same text are the same copy.
//
// Every distinct text ever made stays in memory: fine for the names and units of documents, not for
// arbitrary data.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace quivane::util {

class Word {
public:
    Word() noexcept = default; // the empty text
    Word(std::string_view text);
    Word(const char* text) : Word(std::string_view(text)) {}
    Word(const std::string& text) : Word(std::string_view(text)) {}

    const std::string& str() const noexcept { return *text_; }
    operator const std::string&() const noexcept { return *text_; }
    operator std::string_view() const noexcept { return *text_; }
    bool empty() const noexcept { return text_->empty(); }
    std::size_t size() const noexcept { return text_->size(); }

    friend bool operator==(const Word& a, const Word& b) noexcept { return a.text_ == b.text_; }
    friend bool operator==(const Word& a, std::string_view b) noexcept { return *a.text_ == b; }
    friend bool operator==(const Word& a, const char* b) noexcept { return *a.text_ == b; }
    friend bool operator==(const Word& a, const std::string& b) noexcept { return *a.text_ == b; }
    friend std::ostream& operator<<(std::ostream& out, const Word& word);

private:
    static const std::string kEmpty;
    const std::string* text_ = &kEmpty;
};

} // namespace quivane::util
