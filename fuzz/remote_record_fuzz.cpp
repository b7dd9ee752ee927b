// The remote settings record reader: any text is either refused with a reason or read into
// a record whose JSON text reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "OnlineServices/ServerGameData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ServerGameDataRead read = ServerGameData::FromJson(text);
    if (!read) return 0;
    const std::string written = read.value->ToJson();
    const ServerGameDataRead again = ServerGameData::FromJson(written);
    // A record that does not survive its own write-then-read is a finding.
    if (!again || again.value->ToJson() != written) std::abort();
    return 0;
}
