// In the sanitized and fuzz builds the members of nlohmann::json (and of the containers and parsers it
// instantiates) are compiled once, in json_instances.cpp, instead of again in every translation unit that
// uses them: they were about a quarter of the machine code of a test file, and compiling and instrumenting
// them a large share of the time those builds take. The optimised build leaves them to each file. The
// precompiled headers include this header; a file built without them merely compiles its own copies.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#if defined(QUIVANE_JSON_INSTANCES)
extern template class nlohmann::basic_json<>;
extern template class nlohmann::detail::serializer<nlohmann::json>;
extern template class nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
extern template class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>;
extern template class std::vector<nlohmann::json>;
extern template class std::map<std::string, nlohmann::json, std::less<>>;
#endif
