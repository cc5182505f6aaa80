// How the usage-analytics tracker reaches its collection service. The
// defaults send nothing: without a collection address no hit leaves the
// machine.
#pragma once

#include <chrono>
#include <string>

struct AppTrackerSettings {
    // Base address of the collection service: "https://" and a host, with an
    // optional port and no path. Empty: the application's setting
    // (IBaseDataRequest::GetAnalyticsServerUri); when that is empty as well,
    // analytics are off and no hit is ever sent.
    std::string serverUri;
    // A PEM file of certificate authorities trusted beside the system's.
    // Only tests against a server on loopback set it; the server's
    // certificate is checked either way.
    std::string extraTrustedCertificates;
    // Longest time one hit may take, from its start to the service's answer;
    // it also bounds how long the tracker's destruction waits.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(30)};
};
