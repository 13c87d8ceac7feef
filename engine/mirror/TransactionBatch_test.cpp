/*
 * Runs TransactionBatch against a real EngineCommandQueue and compares the queue's open state with
 * the tie's own flag, since the two may differ.
 */
#include "engine/mirror/TransactionBatch.h"

#include "engine/mirror/EngineCommandQueue.h"

#include <gtest/gtest.h>

namespace {

using kvl::mirror::EngineCommandQueue;
using kvl::mirror::TransactionBatch;

TEST(TransactionBatch, OneBatchFromTheFirstBeginToTheNextEnd)
{
    EngineCommandQueue queue;
    TransactionBatch batch;
    batch.begin(&queue);
    // The flag is already set, so this call does not reach beginBatch and a single end is enough.
    batch.begin(&queue);
    EXPECT_TRUE(queue.isBatchOpen());
    batch.end(&queue);
    EXPECT_FALSE(queue.isBatchOpen()) << "the end commits the batch";
    EXPECT_FALSE(batch.isOpen());

    // An end without a begin commits nothing another holder opened.
    queue.beginBatch();
    batch.end(&queue);
    EXPECT_TRUE(queue.isBatchOpen());
}

TEST(TransactionBatch, AdoptsABatchTheEngineOpenedAndDetachesWithoutCommit)
{
    EngineCommandQueue queue;
    TransactionBatch batch;
    batch.adopt(&queue);
    EXPECT_FALSE(batch.isOpen()) << "no batch was open";
    queue.beginBatch();
    batch.adopt(&queue);
    // The adopted batch counts as held, so begin opens no second one and end commits the adopted
    // one.
    batch.begin(&queue);
    batch.end(&queue);
    EXPECT_FALSE(queue.isBatchOpen());

    batch.begin(&queue);
    batch.adopt(nullptr); // the engine goes
    // Adopting null cleared the flag, so end returns at its first check.
    batch.end(nullptr);
    batch.begin(nullptr);
    EXPECT_FALSE(batch.isOpen()) << "without an engine nothing opens";
}

} // namespace
