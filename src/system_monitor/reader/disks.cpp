// The mounted disks: which are listed, their kind, and their space.
#include <limits.h>
#include <unistd.h>

#include <algorithm>

#include "src/system_monitor/proc_reader.hpp"
#include "src/system_monitor/reader/reader_parts.hpp"
#include "src/system_monitor/text_reading.hpp"

namespace velto::system_monitor {

std::string decode_mount_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
        octal(field[i + 3])) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// Only file systems on a block device, and of those none whose statistics may block or mean nothing:
// a network mount that is unreachable would hang every snapshot on the main thread.
bool is_listed_disk(std::string_view device, std::string_view fs) {
  if (!device.starts_with("/dev/")) return false;
  static constexpr std::string_view left_out[] = {"squashfs", "iso9660", "udf",       "fuse", "fuseblk",
                                                  "nfs",      "nfs4",    "cifs",      "smb3", "smbfs",
                                                  "9p",       "ceph",    "glusterfs", "afs",  "sshfs"};
  if (fs.starts_with("fuse.")) return false;
  return std::find(std::begin(left_out), std::end(left_out), fs) == std::end(left_out);
}

disk_list proc_reader::read_disks() {
  disk_list disks;
  auto text = read_file(proc_fd_.get(), "self/mounts");
  if (!text) return disks;
  std::string mounts(*text);  // the buffer is reused by the reads below
  for (std::string_view rest = mounts; !rest.empty();) {
    std::string_view line = next_line(rest);
    std::string_view device = next_field(line), mount = next_field(line), fs = next_field(line);
    if (!is_listed_disk(device, fs)) continue;
    disk d;
    d.device = decode_mount_field(device);
    d.mount = decode_mount_field(mount);
    d.fs = decode_mount_field(fs);

    // /dev/mapper/NAME and /dev/disk/by-*/... are links to the kernel's own name.
    std::string block = d.device.substr(d.device.rfind('/') + 1);
    char link[PATH_MAX];
    ssize_t n = readlinkat(root_fd_.get(), d.device.c_str() + 1, link, sizeof link);
    if (n > 0) {
      std::string_view target(link, static_cast<std::size_t>(n));
      block = target.substr(target.rfind('/') + 1);
    }
    std::string sys = "sys/class/block/" + block;
    n = readlinkat(root_fd_.get(), sys.c_str(), link, sizeof link);
    std::string_view device_path = n > 0 ? std::string_view(link, static_cast<std::size_t>(n)) : "";
    d.removable = device_path.find("/usb") != std::string_view::npos;
    // A partition's device directory sits inside its disk's.
    std::string disk_name = block;
    if (faccessat(root_fd_.get(), (sys + "/partition").c_str(), F_OK, 0) == 0 && !device_path.empty()) {
      std::string_view parent = device_path.substr(0, device_path.rfind('/'));
      disk_name = parent.substr(parent.rfind('/') + 1);
    }
    auto rotational = read_file(root_fd_.get(), ("sys/block/" + disk_name + "/queue/rotational").c_str());
    auto value = rotational ? number<int>(trim_space(*rotational)) : std::nullopt;
    d.kind_number = value.value_or(-1);
    d.kind = !value        ? disk_kind::unknown
             : *value == 1 ? disk_kind::hdd
             : *value == 0 ? disk_kind::ssd
                           : disk_kind::unknown;

    struct statvfs st {};
    if (config_.calls.statvfs(under_root(d.mount).c_str(), &st) == 0) {
      d.total = saturating_mul(st.f_blocks, st.f_frsize);
      d.available = saturating_mul(st.f_bavail, st.f_frsize);
    }
    disks.push_back(std::move(d));
  }
  return disks;
}

void proc_reader::refresh_available(disk_list& disks) {
  for (disk& d : disks) {
    struct statvfs st {};
    // Statistics that cannot be read (an unmounted file system) leave the last value.
    if (config_.calls.statvfs(under_root(d.mount).c_str(), &st) == 0)
      d.available = saturating_mul(st.f_bavail, st.f_frsize);
  }
}

}  // namespace velto::system_monitor
