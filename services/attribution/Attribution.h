#pragma once
// The attribution SDK: it is told what each paid ad impression earned.
#include <string>
#include <utility>
#include <vector>

namespace services::attribution {

// The mediation network name the attribution SDK expects for our ad mediation.
inline constexpr const char* kMediationNetworkMax = "applovin_max";

struct AdRevenue {
    std::string monetizationNetwork;
    std::string mediationNetwork;
    double revenue = 0;
    std::string currency;
    std::vector<std::pair<std::string, std::string>> additionalParameters;
};

class AttributionClient {
public:
    virtual ~AttributionClient() = default;
    virtual void ReportAdRevenue(const AdRevenue& adRevenue) = 0;
};

}  // namespace services::attribution
