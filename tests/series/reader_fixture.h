// Shared set-up of the series reader tests: a kernel session over a fresh
// WORK directory, data sets written there as CSV files, steps run inside the
// session, variables found by name and series compared bit for bit.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/dataset.h"
#include "host/missing.h"
#include "host/services.h"
#include "kernel/session.h"
#include "tests/support/support.h"

namespace qor::readertest {

inline constexpr double M = missing_value();

inline uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        s.open("qor-series");
        dir_ = s.dir();
    }
    void TearDown() override {
        s.close();
    }
    // A WORK data set written as its CSV file.
    void write(const std::string& member, const std::string& csv) {
        std::ofstream(dir_ / (member + ".csv"), std::ios::binary) << csv;
    }
    // Runs body as a step; returns the step's return code.
    int32_t in_step(const std::function<void()>& body) { return s->run_kernel_step("TEST", body); }

    std::filesystem::path dir_;
    testsupport::WorkSession s;
};

// The number of a data set's variable, found by name.
inline int32_t var(HostDataSet* h, const char* name) {
    int32_t v = 0;
    EXPECT_EQ(host::host_var_find(h, name, static_cast<int32_t>(std::strlen(name)), &v, 0), 0) << name;
    return v;
}

// The same values to the bit (so missing values of every kind compare).
inline ::testing::AssertionResult same(const std::vector<double>& got, const std::vector<double>& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure() << "sizes " << got.size() << " vs " << want.size() << ": "
                                             << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < got.size(); ++i)
        if (bits(got[i]) != bits(want[i]))
            return ::testing::AssertionFailure() << "element " << i << ": " << got[i] << " vs " << want[i];
    return ::testing::AssertionSuccess();
}

}  // namespace qor::readertest
