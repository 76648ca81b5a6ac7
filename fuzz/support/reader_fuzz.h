// The common round of every header reader's fuzz target: the input as a
// file, read both ways a host can, through the plain function with a Path
// string and through the header method with a CZanString. Each way must
// give back every file, block and descriptor it took, and the two must
// leave the same Status and the same record.
#ifndef ZANITDI_FUZZ_READER_FUZZ_H
#define ZANITDI_FUZZ_READER_FUZZ_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "input_file.h"
#include "resource_watch.h"
#include "sentinel_record.h"
#include "zanitdi.h"

namespace zanitdi_fuzz {

// check(record, status, way) judges what the plain function left.
template <typename Record, typename Check>
int FuzzReader(const uint8_t* data, size_t size, void (*plain_reader)(const char*, Record*, int*),
               const char* plain_name, int (CItDiUtils::*method_reader)(CZanString, Record*),
               const char* method_name, Check check) {
    const std::string& path = WriteInputFile(data, size);
    ResourceWatch watch;

    SentinelRecord<Record> plain;
    int plain_status = 7;
    plain_reader(path.c_str(), plain.get(), &plain_status);
    watch.ExpectReleased(plain_name);
    check(plain, plain_status, plain_name);

    SentinelRecord<Record> method;
    int method_status = (CItDiUtils().*method_reader)(CZanString(path.c_str()), method.get());
    watch.ExpectReleased(method_name);
    FUZZ_CHECK(method_status == plain_status && method.SameBytes(plain), "%s and %s disagree", method_name,
               plain_name);
    return 0;
}

}  // namespace zanitdi_fuzz

#endif
