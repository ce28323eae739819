// Fingerprint templates: any bytes may come out of zhiwens (another reader's templates, a damaged
// row, a row written by hand), and the software engine reads and scores them. The input is two
// templates, split where its first byte says. Whatever reads as a template must score 0–100
// against the other and write back as a template of at most 512 bytes that reads again.
// Seeds: fuzz/corpus/finger_template/ (pairs of templates of generated fingers).
#include "hardware/FingerTemplate.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace hardware::finger;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t rest = size - 1;
    const std::size_t split = rest == 0 ? 0 : (std::size_t(data[0]) * 4) % (rest + 1);
    // Copies, so that reading past either template is caught.
    const std::vector<std::uint8_t> first(data + 1, data + 1 + split);
    const std::vector<std::uint8_t> second(data + 1 + split, data + size);

    const int score = similarity(first.data(), int(first.size()), second.data(), int(second.size()));
    if (score < 0 || score > 100)
        std::abort();
    for (const std::vector<std::uint8_t> *bytes : {&first, &second}) {
        Features features;
        if (!decode(bytes->data(), int(bytes->size()), &features))
            continue;
        const int self = similarity(features, features);
        if (self < 0 || self > 100)
            std::abort();
        const std::vector<std::uint8_t> again = encode(features);
        Features back;
        if (again.size() > std::size_t(kTemplateMax) || !decode(again.data(), int(again.size()), &back))
            std::abort();
    }
    return 0;
}
