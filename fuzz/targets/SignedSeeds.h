#pragma once

// Written by fuzz/make-signed-seeds: the public half of the test key that signed fuzz/seeds/signed, and
// for each seed the BLAKE2b-256 of what a valid signature binds (see SignedTarget.cpp).

#include <QByteArray>

namespace SignedSeeds {
inline const QByteArray PublicKeyFile = QByteArrayLiteral("untrusted comment: minisign public key 3FD50E7FBBE8F88F\nRWSP+Oi7fw7VPyn5jKoDaPq5q+RIxFhWct5iLPskHAGdJh6cBgO8GHxY\n");
inline const char* const Bound[] = {
    "4588409a2786283204fbcc1412092bc7e78b93dc925dc54b46ac0c20bf958745", // catalogue-legacy
    "0be081786f64fe1e4adca4db8ce335f87bb059548a9029a5af3e2ef27c82cb83", // catalogue-prehashed
    "9d70ba230f3ad776d70f9ebc457a8b0e051fa163bc01899767f3fff9da40d6df", // manifest-legacy
    "a32c4c88b66c93a920c1bd2e0fe234d2427d8f1f5e3340e345ce6669e0ece654", // manifest-prehashed
};
} // namespace SignedSeeds
