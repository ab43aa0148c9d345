// A JSON body parsed into its tree, alone: the time a product's body takes, and a larger body of
// many strings, for bench/NOTES.md (not part of bench/run).
//
//   bench_json_parse [ROUNDS]
//       each round parses the product body 200,000 times and an array of 20,000 strings of 21
//       characters (480 kB) 50 times; prints each round and the median of the rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace {

using TClock = std::chrono::steady_clock;

double Median(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues[AValues.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string product = R"({"ean":"7891000100103","nome":"Produto de teste com nome","ncm":"04029900",)"
                                R"("cest":"1700700","um":"UN"})";
    std::string array = "[";
    for (int i = 0; i < 20000; ++i)
        array += std::string(i ? "," : "") + "\"abcdefghijklmnopqrstu\"";
    array += "]";
    std::vector<double> productNs, arrayMs;
    size_t parsed = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto t0 = TClock::now();
        for (int i = 0; i < 200000; ++i)
            parsed += platform::TJSONObject::ParseJSONValue(product) ? 1 : 0;
        const auto t1 = TClock::now();
        for (int i = 0; i < 50; ++i)
            parsed += platform::TJSONObject::ParseJSONValue(array) ? 1 : 0;
        const auto t2 = TClock::now();
        productNs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / 200000);
        arrayMs.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count() / 50);
        std::printf("round %d: product %.0f ns, array of strings %.2f ms\n", round + 1, productNs.back(),
                    arrayMs.back());
    }
    std::printf("RESULT product_ns=%.0f array_ms=%.2f rounds=%d parsed=%zu\n", Median(productNs), Median(arrayMs),
                rounds, parsed);
    return 0;
}
