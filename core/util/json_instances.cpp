// The one copy of the members that json_instances.hpp declares extern (sanitized and fuzz builds).
#include "core/util/json_instances.hpp"

#if defined(QUIVANE_JSON_INSTANCES)
template class nlohmann::basic_json<>;
template class nlohmann::detail::serializer<nlohmann::json>;
template class nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
template class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>;
template class std::vector<nlohmann::json>;
template class std::map<std::string, nlohmann::json, std::less<>>;
#endif
