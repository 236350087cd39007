#pragma once
// A document written to a temporary directory of its own and run through the real command line: the
// `inspect --json` report (standard output captured and parsed) and the rendered SVG.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "cli/command_line.hpp"
#include "fonts/font_fixtures.hpp"

namespace quivane::test {

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct DocumentRun {
    std::filesystem::path dir;

    // `prefix` names the directory (with the process id), so that test programs running at once do not meet.
    DocumentRun(const std::string& prefix, const std::string& body)
        : dir(std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "a.qui") << body;
    }
    DocumentRun(const DocumentRun&) = delete;
    DocumentRun& operator=(const DocumentRun&) = delete;
    ~DocumentRun() { std::filesystem::remove_all(dir); }

    nlohmann::json inspect() const {
        const std::filesystem::path out = dir / "inspect.json";
        std::fflush(stdout);
        const int saved = ::dup(1);
        const int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, 1);
        ::close(file);
        const int status = cli::run_command_line({"inspect", (dir / "a.qui").string(), "--json"}, "hide");
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
        EXPECT_EQ(status, 0);
        return nlohmann::json::parse(read_file(out), nullptr, false);
    }

    std::string render_svg() const {
        const std::filesystem::path out = dir / "a.svg";
        EXPECT_EQ(cli::run_command_line({"render", (dir / "a.qui").string(), "-o", out.string()}, "hide"), 0);
        return read_file(out);
    }
};

// Document text that marks each of `targets` (a list of anchor queries, as written) with a 2 × 2 mm
// rectangle centred on it.
inline std::string mark_targets(const std::string& targets) {
    return "for target in [" + targets +
           "] {\n    c.add(rect(size = (2, 2)), anchor = \"center\", target = target)\n}\n";
}

// The centres of the unrotated 2 × 2 mm rectangles of an SVG (markers placed with anchor "center"), in
// document order: each is a placement group moved to its top left corner (no transform at the origin)
// that holds the rectangle's outline.
inline std::vector<std::pair<double, double>> marker_centres(const std::string& svg) {
    static constexpr std::string_view kGroup = "<g data-id=\"";
    static constexpr std::string_view kMarker = "><path d=\"M0,0 L2,0 L2,2 L0,2 Z\"";
    std::vector<std::pair<double, double>> out;
    for (std::size_t at = svg.find(kGroup); at != std::string::npos; at = svg.find(kGroup, at + 1)) {
        const std::size_t end = svg.find('>', at);
        if (end == std::string::npos || svg.compare(end, kMarker.size(), kMarker) != 0)
            continue;
        const std::string tag = svg.substr(at, end - at);
        double x = 0, y = 0;
        if (const std::size_t open = tag.find("transform=\"translate(");
            open != std::string::npos &&
            std::sscanf(tag.c_str() + open, "transform=\"translate(%lf %lf)", &x, &y) != 2)
            continue;
        out.push_back({x + 1, y + 1});
    }
    return out;
}

// A document beside the fixture font DejaVuSans.ttf.
struct FontDocument : DocumentRun {
    FontDocument(const std::string& prefix, const std::string& body) : DocumentRun(prefix, body) {
        std::filesystem::copy_file(font_fixture_path("DejaVuSans.ttf"), dir / "DejaVuSans.ttf");
    }
};

// A plot document in the fixture font: `head` (the canvas and anything before the plot), then
// p = plot(<plot_head>, font_family = "DejaVuSans.ttf"[, <plot_args>]), the calls and c.add(p).
struct PlotDocument : FontDocument {
    PlotDocument(const std::string& prefix, const std::string& head, const std::string& plot_head,
                 const std::string& plot_args, const std::string& calls)
        : FontDocument(prefix, head + "p = plot(" + plot_head + ", font_family = \"DejaVuSans.ttf\"" +
                                   (plot_args.empty() ? "" : ", ") + plot_args + ")\n" + calls +
                                   "c.add(p)\n") {}

    // The first plot of the inspection report (null when there is none).
    nlohmann::json plot() const {
        const nlohmann::json report = inspect();
        return report.is_object() && report.contains("plots") ? report["plots"][0] : nlohmann::json();
    }
};

// The names of a plot's decorations (its "decorations" entries in the inspection report), in order.
inline std::vector<std::string> decoration_names(const nlohmann::json& plot) {
    std::vector<std::string> out;
    for (const nlohmann::json& entry : plot["decorations"])
        out.push_back(entry["name"].get<std::string>());
    return out;
}

} // namespace quivane::test
