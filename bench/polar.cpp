// Polar geometry on its own: a ring of 100,000 data points projected with polar sampling, the same
// rebuilt from its recipe as the path kernel does under a magnification, the plot region at a 1000-fold
// magnification, and a cross hatch of the region at 0.5 mm through the kernel.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/geometry/recipe_path.hpp"
#include "core/plot/polar/polar_recipes.hpp"
#include "core/plot/polar/polar_sampling.hpp"

namespace {

using namespace quivane::core;

// One projection shared by all four benchmarks. The radial range 0 to 2 matches what ring()
// yields, and the disc spans 10 to 90 on both axes, inside the 100 by 100 area given to the cross
// hatch.
ProjectionRecord record() {
    ProjectionRecord r;
    r.center = {50, 50};
    r.outer_radius = 40;
    r.radial_lo = 0;
    r.radial_hi = 2;
    return r;
}

std::vector<LayerPoint> ring(std::size_t n) {
    std::vector<LayerPoint> points;
    points.reserve(n);
    // The angle wraps after about 26,277 points (360 / 0.0137), so 100,000 points make roughly 3.8
    // turns. The radial value 1 + sin(i * 0.01) stays within 0 to 2 and repeats about every 628
    // points.
    for (std::size_t i = 0; i < n; ++i)
        points.push_back(
            {std::fmod(static_cast<double>(i) * 0.0137, 360.0), 1 + std::sin(static_cast<double>(i) * 0.01)});
    return points;
}

void BM_ProjectRing(benchmark::State& state) {
    const ProjectionRecord r = record();
    // Built before the loop, so only the projection is timed; range(0) is the count given to Arg.
    const std::vector<LayerPoint> points = ring(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            project_polar_ring(points, false, "line", kPolarTolerance, "shortest", "polar", r));
}
BENCHMARK(BM_ProjectRing)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RecipeRebuild(benchmark::State& state) {
    const nlohmann::json m = projection_to_json(record());
    nlohmann::json rings = nlohmann::json::array();
    nlohmann::json one = nlohmann::json::array();
    // Each point becomes a two-number array, because a braced pair turns into an object member
    // only when its first element is a string.
    for (const LayerPoint& p : ring(static_cast<std::size_t>(state.range(0))))
        one.push_back({p.x, p.y});
    rings.push_back(std::move(one));
    const nlohmann::json recipe{{"kind", "polar"}, {"mode", "projected"}, {"m", m}, {"rings", rings}};
    for (auto _ : state)
        benchmark::DoNotOptimize(polar_recipe_to_path(recipe, 1e-4 / 4));
}
BENCHMARK(BM_RecipeRebuild)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RegionMagnified(benchmark::State& state) {
    const ProjectionRecord r = record();
    // 1e-7 is 1e-4 divided by the 1000-fold magnification.
    for (auto _ : state)
        benchmark::DoNotOptimize(polar_region_boundary(r, 1e-7));
}
BENCHMARK(BM_RegionMagnified)->Unit(benchmark::kMillisecond);

void BM_CrossHatch(benchmark::State& state) {
    // The spacing comes to about 0.707: lines at 45 degrees that lie 0.5 apart cross an axis every
    // 0.5 * sqrt(2).
    const nlohmann::json recipe{{"kind", "polar_hatch"},
                                {"region", polar_boundary_recipe(projection_to_json(record()))},
                                {"width", 100},
                                {"height", 100},
                                {"spacing", 0.5 * 1.4142135623730951},
                                {"cross", true}};
    // Recipe and node are made once, outside the timing; the transform and the builders are made
    // anew in each pass.
    const nlohmann::json node{{"d", ""}, {"geometryRecipe", recipe}};
    for (auto _ : state)
        benchmark::DoNotOptimize(recipe_to_path(node, AffineTransform::scale(2, 2),
                                                RecipeBuilders{nullptr, polar_recipe_to_path}));
}
BENCHMARK(BM_CrossHatch)->Unit(benchmark::kMillisecond);

} // namespace
