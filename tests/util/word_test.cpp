#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/word.hpp"

namespace quivane::util {
namespace {

// Words of one text are one copy, however the words are made and in whatever order: names that take turns
// (more of them than a thread keeps at hand, and names of the same length and first and last bytes), the
// unit words and operators of the language, and texts that are not names at all.
TEST(Word, OneCopyPerTextWhateverTheOrder) {
    std::vector<std::string> texts = {"size", "fill", "offset", "c",    "add",         "rect", "mm",
                                      "pt",   "deg",  "not in", "sake", "sine",        "site", "%",
                                      "<=",   "or",   "oxbow",  "a.b",  "\xe5\xae\xbd"};
    for (int i = 0; i < 300; ++i)
        texts.push_back("name" + std::to_string(i));
    std::vector<Word> first;
    for (const std::string& text : texts)
        first.emplace_back(text);
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::size_t k = (i * 7 + round) % texts.size();
            const Word again(texts[k]);
            EXPECT_EQ(again.str(), texts[k]);
            EXPECT_EQ(&again.str(), &first[k].str()) << texts[k];
            EXPECT_TRUE(again == first[k]);
            if (k != 0)
                EXPECT_FALSE(again == first[0]) << texts[k];
        }
    }
    EXPECT_TRUE(Word().empty());
    EXPECT_TRUE(Word("") == Word());
}

} // namespace
} // namespace quivane::util
