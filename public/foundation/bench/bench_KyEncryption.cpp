// The file cipher against a bare des-ede3-cbc pass over the same bytes: the
// gap is the file reading, the salt and key set-up and the partial block.
#include "KyEncryption.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <openssl/evp.h>
#include <string>
#include <unistd.h>

namespace {

std::string MakeFile(std::size_t aSize) {
  ::setenv("KY_SECRETS_FILE", "/nonexistent/KySecrets.conf", 1);
  std::string name = "/tmp/ky_bench_cipher_" + std::to_string(::getpid()) + "_" + std::to_string(aSize);
  std::ofstream out(name, std::ios::binary);
  std::string data(aSize, 'x');
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  return name;
}

void BM_Baseline_EvpDesEde3Cbc(benchmark::State& state) {
  const std::string in(static_cast<std::size_t>(state.range(0)), 'x');
  std::string out(in.size() + 8, '\0');
  unsigned char key[24] = {1, 2, 3}, iv[8] = {};
  for (auto _ : state) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size() / 8 * 8));
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_KyEncryptFileToMemory(benchmark::State& state) {
  const std::string file = MakeFile(static_cast<std::size_t>(state.range(0)));
  std::string out;
  for (auto _ : state) {
    KyEncryptFileToMemory(file, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  ::unlink(file.c_str());
}

void BM_KyDecryptFileToMemory(benchmark::State& state) {
  const std::string plain = MakeFile(static_cast<std::size_t>(state.range(0)));
  const std::string file = plain + ".enc";
  KyEncryptFile(plain, file);
  std::string out;
  for (auto _ : state) {
    KyDecryptFileToMemory(file, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  ::unlink(plain.c_str());
  ::unlink(file.c_str());
}

} // namespace

BENCHMARK(BM_Baseline_EvpDesEde3Cbc)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_KyEncryptFileToMemory)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK(BM_KyDecryptFileToMemory)->Arg(4 << 10)->Arg(1 << 20);
BENCHMARK_MAIN();
