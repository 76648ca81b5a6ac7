// VDA-FS reader under arbitrary bytes. A reader may write at most the
// first 52 bytes of each slot (a value of up to 51 characters and its
// NUL) and nothing behind the NUL; after a Status of 0 every slot holds
// a value.
#include <cstdint>

#include "input_file.h"
#include "resource_watch.h"
#include "sentinel_record.h"
#include "zanitdi.h"

namespace {

using zanitdi_fuzz::SentinelRecord;

constexpr size_t kSlots = 15;
constexpr size_t kSlotWidth = 80;
constexpr size_t kValueBytes = 52;

void ExpectSoundRecord(const SentinelRecord<vda_hdr>& rec, int status, const char* way) {
    FUZZ_CHECK(status == 0 || status == -1, "%s: Status %d", way, status);
    for (size_t k = 0; k < kSlots; ++k) {
        const size_t begin = k * kSlotWidth;
        const size_t end = begin + kSlotWidth;
        if (rec.Untouched(begin, end)) {
            FUZZ_CHECK(status == -1, "%s: Status 0 with slot %zu unwritten", way, k);
            continue;
        }
        const size_t nul = rec.FirstNul(begin, begin + kValueBytes);
        FUZZ_CHECK(nul < begin + kValueBytes, "%s: slot %zu has no NUL within %zu bytes", way, k, kValueBytes);
        FUZZ_CHECK(rec.Untouched(nul + 1, end), "%s: slot %zu written behind its NUL", way, k);
    }
    rec.ExpectGuardUntouched(way);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = zanitdi_fuzz::WriteInputFile(data, size);
    zanitdi_fuzz::ResourceWatch watch;

    SentinelRecord<vda_hdr> plain;
    int plain_status = 7;
    get_vda_hdr(path.c_str(), plain.get(), &plain_status);
    watch.ExpectReleased("get_vda_hdr");
    ExpectSoundRecord(plain, plain_status, "get_vda_hdr");

    SentinelRecord<vda_hdr> method;
    int method_status = CItDiUtils().GetVdaHeader(CZanString(path.c_str()), method.get());
    watch.ExpectReleased("GetVdaHeader");
    FUZZ_CHECK(method_status == plain_status && method.SameBytes(plain),
               "GetVdaHeader and get_vda_hdr disagree");
    return 0;
}
