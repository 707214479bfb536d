// `kesklunge --rewards-demo`: the rewards client against the service the
// `--services` base names (the stand-in). It opens a session, unlocks the
// achievement "first_clear" and lets the reward show: its banner, and its
// page when the banner is tapped. Each step is logged; no interstitial ad is
// asked for while it runs.
#pragma once

namespace kl {

void setRewardsDemo(bool on);
bool rewardsDemo();
// Starts the demonstration once the window is up; nothing unless it was asked for.
void startRewardsDemo();

}  // namespace kl
