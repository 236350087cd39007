// Throughput of the lexer and the statement parser on a generated document of 100,000 lines.

#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "core/parser/parser.hpp"

namespace {

using namespace quivane::core;

// A document mixing the common statement forms; `lines` lines in all.
std::string make_document(std::size_t lines) {
    static const char* const templates[] = {
        "w{0} = 12.5 mm\n",
        "r{0} = rect(width = w{0} * 2, height = 10 mm, fill = \"#336699\", class = \"box\")\n",
        "c.add(r{0}, at = (10 mm + {0} mm, 20 mm), anchor = \"center\")  # place it\n",
        "label{0} = f\"item {{w{0}}} of {0}\"\n",
        "if w{0} > 3 and not (w{0} in [1, 2, 3]) {{ d[\"k{0}\"] = {{a: 1, b: [1, 2, 3]}} }}\n",
        "for i, (a, b) in pairs {{ total = total + a * b - i / 2 }}\n",
        "function f{0}(x, y = 2 pt) {{ return x.bounds.top_left[0] + y }}\n",
        "style {{ rect.box {{ stroke: 0.5pt; fill: #eee; }} }}\n",
    };
    std::string doc;
    doc.reserve(lines * 60);
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line = templates[i % std::size(templates)];
        std::string out;
        for (std::size_t k = 0; k < line.size(); ++k) {
            if (line.compare(k, 3, "{0}") == 0) {
                out += std::to_string(i);
                k += 2;
            } else if (line.compare(k, 2, "{{") == 0 || line.compare(k, 2, "}}") == 0) {
                out += line[k];
                ++k;
            } else {
                out += line[k];
            }
        }
        doc += out;
    }
    return doc;
}

// The generated document of `lines` lines, built once per size.
const std::string& document(std::size_t lines = 100000) {
    static std::map<std::size_t, std::string> docs;
    auto it = docs.find(lines);
    if (it == docs.end())
        it = docs.emplace(lines, make_document(lines)).first;
    return it->second;
}

// Argument: number of lines. 100,000 lines (about 5.9 MB) is the size the parser must handle in well under a
// second; 1,000 lines shows the throughput when the allocator does not have to fetch fresh pages.
void BM_Tokenize(benchmark::State& state) {
    const std::string& doc = document(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto tokens = tokenize(doc, "bench.qui");
        if (!tokens.ok())
            state.SkipWithError("tokenize failed");
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_Tokenize)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ParseModule(benchmark::State& state) {
    const std::string& doc = document(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto statements = parse_module_text(doc, "bench.qui");
        if (!statements.ok())
            state.SkipWithError(format_diagnostic(statements.error()).c_str());
        benchmark::DoNotOptimize(statements);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_ParseModule)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Argument: number of lines, each a short binding such as "x17 = 1 + 2 * 3": about seven tokens and four
// tree nodes per line, so the cost per token and per node dominates. bench/cold_parse.sh times the same
// document in a fresh process.
void BM_ParseSimpleStatements(benchmark::State& state) {
    std::string doc;
    for (int64_t i = 0; i < state.range(0); ++i)
        doc += "x" + std::to_string(i) + " = 1 + 2 * 3\n";
    for (auto _ : state) {
        auto statements = parse_module_text(doc, "bench.qui");
        if (!statements.ok())
            state.SkipWithError(format_diagnostic(statements.error()).c_str());
        benchmark::DoNotOptimize(statements);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(doc.size()));
}
BENCHMARK(BM_ParseSimpleStatements)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
