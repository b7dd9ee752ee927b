#pragma once
// Where the game finds the outside services. The program installs one back end per
// service at start-up; game code reaches them only through here, never through a
// concrete back end. A null entry means the service is not installed.
#include "services/ads/AdSdk.h"
#include "services/analytics/Analytics.h"
#include "services/attribution/Attribution.h"
#include "services/messaging/Messaging.h"
#include "services/remoteconfig/RemoteConfig.h"

namespace services {

struct Services {
    ads::AdSdk* ads = nullptr;
    attribution::AttributionClient* attribution = nullptr;
    analytics::AnalyticsClient* analytics = nullptr;
    remoteconfig::RemoteConfigClient* remoteconfig = nullptr;
    messaging::MessagingClient* messaging = nullptr;
};

// The process-wide set. It does not own the back ends: whoever installs them keeps them
// alive until Reset.
Services& Current();
void Install(Services installed);
void Reset();

inline ads::AdSdk* Ads() { return Current().ads; }
inline attribution::AttributionClient* Attribution() { return Current().attribution; }
inline analytics::AnalyticsClient* Analytics() { return Current().analytics; }
inline remoteconfig::RemoteConfigClient* RemoteConfig() { return Current().remoteconfig; }
inline messaging::MessagingClient* Messaging() { return Current().messaging; }

}  // namespace services
