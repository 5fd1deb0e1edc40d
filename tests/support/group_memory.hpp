// The memory of a group of processes as if no process outside the group ran: PSS divides each shared page
// among every process on the machine that maps it, so another web-engine program lowers and moves the
// figure of ours. Reading each process's page map (frame numbers; root only) lets each page be divided
// among the group's own processes alone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace velto::test {

// One entry per present page a process maps: the frame number behind it. A frame mapped twice by the
// same process appears twice.
using frame_list = std::vector<std::uint64_t>;

// Each process's share of the group's pages, in pages: every mapping of a frame gets 1/n of it, n being
// how often the group maps that frame, so the shares add up to the number of distinct frames.
std::map<int, double> group_alone_pages(const std::map<int, frame_list>& frames);

// The PSS in MB that the group's processes would have together if no other process mapped their pages:
// present pages only (swapped ones are not in PSS either), and none of what PSS leaves out (the zero
// page, device and raw frame mappings). Nullopt when a page map cannot be read with frame numbers (root
// only) or the kernel lacks the page map's scan (before Linux 6.7). A process that has ended counts 0.
std::optional<double> group_alone_pss_mb(const std::vector<int>& pids);

}  // namespace velto::test
