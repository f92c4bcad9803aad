// Screenshots entering the ledger, the marks a run leaves on them, and their hand-over to the retry
// queues.
#include "processing/ScreenshotStateMachine.h"

#include "logging/LogPrivacyRedactor.h"
#include "processing/ProcessingLog.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace glimmerdeck::processing {

namespace Log = ProcessingLog;

// Judges each screenshot against the ledger's processed, embedding and in-flight ids and the
// blocked Photos revisions, then queues those that pass. No state is changed and no run started;
// that is left to the caller. Example: with a non-empty queue, five assets of which two are
// processed and one is already pending give added 2 and duplicates 3.
ScreenshotStateMachine::Admission ScreenshotStateMachine::enqueueNewAssets(const ScreenshotAssetSet& assets) {
    ScreenshotWorkLedger& ledger = *m_ledger;
    Admission admission;
    const auto isNew = [&](const library::ScreenshotSource& asset) {
        const QString id = asset.id();
        return !ledger.processedAssetIDs.contains(id) && !ledger.knownEmbeddingIDs.contains(id) &&
               !ledger.pendingOrProcessingIDs.contains(id) && !isBlockedPhotosRevision(asset);
    };
    // One known screenshot in the set is enough to send the whole set through the loop below. An
    // empty set passes the test, since all_of is true for no elements, and leaves the empty queue
    // empty with added 0.
    if (ledger.pendingAssets.isEmpty() && std::all_of(assets.begin(), assets.end(), isNew)) {
        // An empty queue takes a set of only new screenshots as it is: a library's worth is shared
        // rather than copied one by one.
        ledger.pendingAssets = assets;
        admission.added = static_cast<std::int64_t>(assets.size());
    } else {
        // isNew does not look into pendingAssets, so an id that already waits there is caught by
        // the result of append. Counting without that result would report screenshots that did not
        // join the queue.
        for (const auto& asset : assets)
            if (isNew(asset) && ledger.pendingAssets.append(asset)) ++admission.added;
    }
    // Everything not admitted lands here, including blocked Photos revisions, so added plus
    // duplicates equals the size of the set.
    admission.duplicates = static_cast<std::int64_t>(assets.size()) - admission.added;
    return admission;
}

// Resume candidates are tracked first, whatever the state. After that the state decides: ready and
// idle may start a run, while the others just add to the pending queue, so a running batch is not
// disturbed.
void ScreenshotStateMachine::handleAssetsDetected(const ScreenshotAssetSet& assets, bool isInitial) {
    trackDetectedResumeCandidates(assets);
    const auto count = static_cast<std::int64_t>(assets.size());
    switch (m_currentState.kind) {
    case State::Case::initializing: {
        const Admission admission = enqueueNewAssets(assets);
        Log::debug(QStringLiteral("StateMachine: Assets detected during initialization, queueing %1 assets (%2 duplicates filtered)")
                       .arg(admission.added)
                       .arg(admission.duplicates));
        return;
    }
    case State::Case::ready:
        // isInitial picks the state and is also handed on as the run's flag, so the two agree
        // here.
        startRunOrQueue(assets, isInitial, isInitial ? State::processingInitial(count) : State::processingBackground(count));
        return;
    // From idle the run is a background one even when the caller passes isInitial as true.
    case State::Case::idle: startRunOrQueue(assets, false, State::processingBackground(count)); return;
    case State::Case::loadingFolder:
    case State::Case::processingInitial:
    case State::Case::processingBackground:
    case State::Case::error: {
        const Admission admission = enqueueNewAssets(assets);
        const QString state = loggableStateText(m_currentState);
        // Also true for an empty set, which is then logged as all 0 assets.
        if (admission.added < 1) {
            Log::debug(QStringLiteral("StateMachine: Assets detected while %1 - all %2 assets already queued or processed")
                           .arg(state)
                           .arg(count));
        } else {
            Log::debug(QStringLiteral("StateMachine: Assets detected while %1 - queueing %2 new assets (%3 duplicates filtered, total pending: %4)")
                           .arg(state)
                           .arg(admission.added)
                           .arg(admission.duplicates)
                           .arg(m_ledger->pendingAssets.size()));
        }
        return;
    }
    }
}

// Tracks resume candidates before the library check, so a rejected batch has still been tracked. A
// batch that passes the check makes iCloud an active source on each path, whether it runs now,
// waits for a busy state or is held by the memory brake.
void ScreenshotStateMachine::handleICloudBatchDetected(const ScreenshotAssetSet& assets, std::int64_t batchNum) {
    trackDetectedResumeCandidates(assets);
    if (!isPhotosLibraryEnabled()) {
        Log::debug(QStringLiteral(" iCloud batch %1 rejected - iCloud Photos is disabled").arg(batchNum));
        return;
    }
    switch (m_currentState.kind) {
    case State::Case::initializing: queueICloudBatch(assets, batchNum, QStringLiteral("during initialization")); return;
    case State::Case::loadingFolder:
    case State::Case::processingInitial:
    case State::Case::processingBackground:
    case State::Case::error: queueICloudBatch(assets, batchNum, QStringLiteral("while busy")); return;
    // These two states leave the switch and go on to start a run below.
    case State::Case::ready:
    case State::Case::idle: break;
    }
    addActiveProcessingSource(iCloudSource);
    // Under the brake no run would start: a processing state would claim work that nothing does.
    if (isMemoryBrakeCritical()) {
        // The state stays ready or idle and the folder name is left alone, as both are set further
        // down, just before a run.
        queueAssetsWhileSuspended(assets);
        return;
    }
    const auto count = static_cast<std::int64_t>(assets.size());
    // Replaces whatever name was there, unlike labelPhotosOnlyBatch, which gives way to an
    // existing one.
    setIfChanged(m_currentProcessingFolderName, iCloudSource, &ScreenshotStateMachine::currentProcessingFolderNameChanged);
    Log::debug(QStringLiteral(" Processing iCloud batch %1 with %2 screenshots").arg(batchNum).arg(count));
    transition(State::processingBackground(count));
    processAssets(assets, false);
}

// Shared by the states in which a batch has to wait; phrase goes into the log and nowhere else.
// The source is registered even when the filter admits nothing.
void ScreenshotStateMachine::queueICloudBatch(const ScreenshotAssetSet& assets, std::int64_t batchNum, const QString& phrase) {
    const Admission admission = enqueueNewAssets(assets);
    Log::debug(QStringLiteral(" iCloud batch %1 detected %2, queueing %3 assets (%4 duplicates filtered)")
                   .arg(batchNum)
                   .arg(phrase)
                   .arg(admission.added)
                   .arg(admission.duplicates));
    addActiveProcessingSource(iCloudSource);
}

// When ready or idle, the folder passes through loadingFolder into a background run. In any other
// state its assets join the pending queue, and the displayed folder name stays with the work
// already under way. The added-folder count goes up by one on each path, including the one stopped
// by the memory brake.
void ScreenshotStateMachine::handleFolderAdded(const QUrl& folder, const ScreenshotAssetSet& assets) {
    trackDetectedResumeCandidates(assets);
    const auto count = static_cast<std::int64_t>(assets.size());
    ScreenshotWorkLedger& ledger = *m_ledger;
    // A copy, because the transition to loadingFolder below replaces m_currentState and the brake
    // path has to return to what was there before.
    const State previous = m_currentState;
    if (previous.kind != State::Case::ready && previous.kind != State::Case::idle) {
        setIfChanged(m_addedFolderCount, m_addedFolderCount + 1, &ScreenshotStateMachine::addedFolderCountChanged);
        // Appended directly, without the checks in enqueueNewAssets, so the count logged below is
        // the number offered and not the number that joined the queue.
        for (const auto& asset : assets) ledger.pendingAssets.append(asset);
        Log::debug(QStringLiteral("StateMachine: Folder added while %1 - queued %2 assets (total pending: %3)")
                       .arg(loggableStateText(m_currentState))
                       .arg(count)
                       .arg(ledger.pendingAssets.size()));
        return;
    }
    const QString name = Event::folderName(folder);
    setIfChanged(m_currentProcessingFolderName, name, &ScreenshotStateMachine::currentProcessingFolderNameChanged);
    registerLoggableSourceToken(folder);
    setIfChanged(m_addedFolderCount, m_addedFolderCount + 1, &ScreenshotStateMachine::addedFolderCountChanged);
    const QStringList lines{
        QStringLiteral(" DEBUG: StateMachine received folderAdded event:"),
        QStringLiteral("  - Folder: ") + LogPrivacyRedactor::folderToken(folder),
        QStringLiteral("  - Assets count: %1").arg(count),
        QStringLiteral("  - Current pendingAssets count: %1").arg(ledger.pendingAssets.size()),
        QStringLiteral("  - Current processedAssets count: %1").arg(ledger.processedAssets.size()),
    };
    for (const QString& line : lines) Log::debug(line);
    transition(State::loadingFolder(name, count));
    if (isMemoryBrakeCritical()) {
        queueAssetsWhileSuspended(assets);
        // No run follows, so the state must not stay at loadingFolder. A folder added in idle
        // returns to idle, with its assets handed to the suspended queue first.
        transition(previous);
        return;
    }
    Log::debug(QStringLiteral(" DEBUG: Starting processing of %1 assets immediately").arg(count));
    transition(State::processingBackground(count));
    // The flag is true although the state is processingBackground: the run's flag and the shown
    // state are chosen separately here.
    processAssets(assets, true);
}

// Cancels the current run, purges the removed ids, then rebuilds the work from what is left. The
// order matters: the superseded run must return its batch before the purge, and the purge must
// come before the merge, which reads the cleaned sets. Example: with A and B remaining, B and C
// pending and A processed, merged is 3 and the new run gets B and C.
void ScreenshotStateMachine::handleFolderRemoved(const QSet<QString>& removedIds, const ScreenshotAssetSet& remainingAssets) {
    Log::debug(QStringLiteral(" INSTANT CANCEL: Removed %1 assets, %2 remaining").arg(removedIds.size()).arg(remainingAssets.size()));
    // Counted before the steps below move or remove the ids; removeTrackedAssets takes the result
    // as its input.
    const RemovalCounts counts = countTrackedRemovals(removedIds);
    // With nothing removed, the call would still cancel the retry schedule and plan it anew.
    if (!removedIds.isEmpty()) dropProcessingRetries(removedIds, QStringLiteral("processing retry assets were removed"));
    // The cancelled run hands its batch back to the queue, where the purge below finds the removed ones.
    supersedeActiveProcessing({});
    Log::debug(QStringLiteral(" Processing task cancelled"));
    addAssetsToSkipList(removedIds);
    removeTrackedAssets(removedIds, counts, false);

    // Remaining first, then what was pending, each id once, without the removed; both inputs hold
    // each id once already.
    ScreenshotWorkLedger& ledger = *m_ledger;
    qsizetype merged = 0;
    ScreenshotAssetSet unprocessed;
    // The removed ids have just left the processed and embedding sets, so an id found there is not
    // looked up among the removed.
    const auto take = [&](const library::ScreenshotSource& asset) {
        const QString id = asset.id();
        const bool processed = ledger.processedAssetIDs.contains(id) || ledger.knownEmbeddingIDs.contains(id);
        // A removed id may still turn up in the remaining set, so both inputs go through this
        // test.
        if (!processed && removedIds.contains(id)) return;
        // Processed screenshots count here too, but for the log alone; the new run is sized by
        // unprocessed.
        ++merged;
        if (!processed) unprocessed.append(asset);
    };
    for (const auto& asset : remainingAssets) take(asset);
    for (const auto& asset : ledger.pendingAssets) {
        // Those in the remaining set were taken by the loop above and would be counted twice in
        // merged.
        if (!remainingAssets.contains(asset.id())) take(asset);
    }
    // unprocessed now carries this work. Left in the queue, the same screenshots would be both
    // pending and part of the new run.
    ledger.pendingAssets.clear();
    Log::debug(QStringLiteral(" Merged remaining: %1, unprocessed: %2").arg(merged).arg(unprocessed.size()));

    if (!unprocessed.isEmpty()) {
        const auto processed = static_cast<std::int64_t>(ledger.processedAssets.size());
        // Screenshots waiting for a network retry count as loaded but not as completed. With 40
        // processed and 3 waiting, loaded is 43 and completed is 40.
        const std::int64_t cumulative = processed + m_networkRetryController.pendingCount();
        setIfChanged(m_cumulativeProcessingCount, cumulative, &ScreenshotStateMachine::cumulativeProcessingCountChanged);
        setIfChanged(m_sessionLoadedCount, cumulative, &ScreenshotStateMachine::sessionLoadedCountChanged);
        setIfChanged(m_sessionCompletedCount, processed, &ScreenshotStateMachine::sessionCompletedCountChanged);
        setIfChanged(m_assetsActuallyProcessedThisSession, processed, &ScreenshotStateMachine::assetsActuallyProcessedThisSessionChanged);
        // take let no removed id into unprocessed, so the new run can begin with an empty skip
        // list.
        ledger.skippedAssets->clear();
        transition(State::processingBackground(static_cast<std::int64_t>(unprocessed.size())));
        processAssets(unprocessed, false);
        Log::debug(QStringLiteral(" Restarted processing with %1 remaining assets").arg(unprocessed.size()));
        return;
    }
    // Reached when nothing is left to process, which includes the case where screenshots remain
    // but are all processed. The session counters go to zero then as well.
    setIfChanged(m_cumulativeProcessingCount, std::int64_t{0}, &ScreenshotStateMachine::cumulativeProcessingCountChanged);
    setIfChanged(m_assetsActuallyProcessedThisSession, std::int64_t{0}, &ScreenshotStateMachine::assetsActuallyProcessedThisSessionChanged);
    setIfChanged(m_sessionCompletedCount, std::int64_t{0}, &ScreenshotStateMachine::sessionCompletedCountChanged);
    setIfChanged(m_sessionLoadedCount, std::int64_t{0}, &ScreenshotStateMachine::sessionLoadedCountChanged);
    applySourceLoadingChange(SourceLoadingChange::finishFetchingKeepingWindows);
    setIfChanged(m_activeProcessingSources, QSet<QString>(), &ScreenshotStateMachine::activeProcessingSourcesChanged);
    setIfChanged(m_addedFolderCount, std::int64_t{0}, &ScreenshotStateMachine::addedFolderCountChanged);
    // Comes after the resets, so whoever reacts to idle finds the counters and sources already
    // cleared.
    transition(State::idle());
    ledger.skippedAssets->clear();
    Log::debug(QStringLiteral(" No remaining assets - transitioned to idle"));
}

// Unlike a folder removal, this does not supersede the run: the deleted ids go to the skip list
// and the run carries on. The ledger and the counts are then brought into line with what is left.
void ScreenshotStateMachine::handleScreenshotsDeleted(const QSet<QString>& deletedIds) {
    Log::debug(QStringLiteral(" Screenshots deleted: %1 assets, currentState: %2, cumulativeCount before: %3")
                   .arg(deletedIds.size())
                   .arg(loggableStateText(m_currentState))
                   .arg(m_cumulativeProcessingCount));
    const RemovalCounts counts = countTrackedRemovals(deletedIds);
    addAssetsToSkipList(deletedIds);
    if (!deletedIds.isEmpty()) dropProcessingRetries(deletedIds, QStringLiteral("processing retry assets were removed"));
    removeTrackedAssets(deletedIds, counts, true);
    // Read after removeTrackedAssets, so the transitions below carry the total without the deleted
    // screenshots.
    const std::int64_t count = m_cumulativeProcessingCount;
    if (m_currentState.kind == State::Case::processingBackground) {
        Log::debug(QStringLiteral(" Updating processingBackground with new count: %1").arg(count));
        // Enters the same kind of state again to replace the count it holds. States other than the
        // two processing ones are left as they are.
        transition(State::processingBackground(count));
        Log::debug(QStringLiteral(" After update - statusMessage: %1, processingMessage: %2")
                       .arg(loggableStatusMessage(), m_processingMessage));
    } else if (m_currentState.kind == State::Case::processingInitial) {
        transition(State::processingInitial(count));
    }
    refreshStartupSearchLock(QStringLiteral("tracked startup-batch assets were deleted"));
}

// The early return keeps the signal to real changes: a second batch from the same source emits
// nothing.
void ScreenshotStateMachine::addActiveProcessingSource(const QString& source) {
    if (m_activeProcessingSources.contains(source)) return;
    m_activeProcessingSources.insert(source);
    Q_EMIT activeProcessingSourcesChanged();
}

// Cancelling stops the schedule as a whole, not just for the given ids, so the plan has to be made
// again for the retries that stay. The ids must go first, or the new plan would still include
// them.
void ScreenshotStateMachine::dropProcessingRetries(const QSet<QString>& assetIds, const QString& reason) {
    m_processingRetryController->removeAssets(assetIds);
    m_processingRetryController->cancelSchedule();
    replanProcessingRetries(reason);
}

// processingState is entered only if the memory brake is not critical. The label is set before the
// transition, so the name is in place when the state changes.
void ScreenshotStateMachine::startRunOrQueue(const ScreenshotAssetSet& assets, bool isInitialProcessing,
                                             const State& processingState) {
    if (!isMemoryBrakeCritical()) {
        labelPhotosOnlyBatch(assets);
        transition(processingState);
        processAssets(assets, isInitialProcessing);
        return;
    }
    queueAssetsWhileSuspended(assets);
    // Nothing runs now: a processing state would claim work that no run does.
    if (m_currentState.isProcessing()) transition(State::ready());
}

void ScreenshotStateMachine::labelPhotosOnlyBatch(const ScreenshotAssetSet& assets) {
    // The test is isNull, so a name that is empty but not null still counts as set. The check for
    // an empty set is needed because the loop below would find no objection and label a batch of
    // nothing.
    if (!m_currentProcessingFolderName.isNull() || assets.isEmpty()) return;
    for (const auto& asset : assets) {
        // A single screenshot from outside Photos leaves the whole batch without a label.
        if (!asset.photosAsset()) return;
    }
    setIfChanged(m_currentProcessingFolderName, iCloudSource, &ScreenshotStateMachine::currentProcessingFolderNameChanged);
}

// Moves an id from in flight to finished. It enters the two finished sets before it leaves
// pendingOrProcessingIDs, so enqueueNewAssets has a reason to refuse it at each step.
void ScreenshotStateMachine::markAssetProcessed(const QString& assetId) {
    m_processingRetryController->removeAssets({assetId});
    m_ledger->processedAssetIDs.insert(assetId);
    m_ledger->knownEmbeddingIDs.insert(assetId);
    m_ledger->pendingOrProcessingIDs.remove(assetId);
    // It got through: a later network failure starts again from the first attempt.
    m_networkRetryController.forgetRetryCount(assetId);
    markResumeAssetCompleted(assetId);
}

// Gives processed screenshots another run when a vector is missing but its model is now ready.
// Each id gets one such pass per kind of vector, recorded in m_vectorBackfilled. A screenshot
// missing both vectors is recorded for both kinds but queued once, since the set holds each id
// once.
void ScreenshotStateMachine::followUpMissingVectors(const ScreenshotAssetSet& textMissing,
                                                   const ScreenshotAssetSet& visualMissing) {
    ScreenshotWorkLedger& ledger = *m_ledger;
    const models::SearchModelReadiness models = m_dependencies.modelReadiness->searchModelReadiness();
    ScreenshotAssetSet requeued;
    const auto follow = [&](const ScreenshotAssetSet& missing, bool modelReady, QSet<QString>& admitted) {
        for (const auto& asset : missing) {
            const QString id = asset.id();
            // Those not marked processed are not finished work, so they are left to whichever path
            // holds them.
            if (!ledger.processedAssetIDs.contains(id)) continue;
            // Done before the readiness test, so an id without its vector loses the embedding mark
            // even when it is not queued again. It still counts as processed and is refused as new
            // work.
            ledger.knownEmbeddingIDs.remove(id);
            // Without the admitted test, a screenshot whose vector fails to appear each time would
            // be queued again after every run.
            if (!modelReady || admitted.contains(id)) continue;
            // Recorded only once the model is ready, so a pass made too early does not use up the
            // one chance.
            admitted.insert(id);
            requeued.append(asset);
        }
    };
    follow(textMissing, models.semantic.isReady(), m_vectorBackfilled.textEmbedding);
    follow(visualMissing, models.visual.isReady(), m_vectorBackfilled.visualEmbedding);
    if (requeued.isEmpty()) return;
    const qsizetype added = readmitProcessedAssets(requeued);
    Log::debug(QStringLiteral("StateMachine: Re-queued %1 asset(s) whose vectors' model became ready while they ran").arg(added));
}

// Both marks have to go first, since either one makes enqueueNewAssets refuse the id. The result
// can be smaller than the set: a screenshot that is in flight, blocked or already pending is not
// added.
qsizetype ScreenshotStateMachine::readmitProcessedAssets(const ScreenshotAssetSet& assets) {
    for (const auto& asset : assets) {
        m_ledger->processedAssetIDs.remove(asset.id());
        m_ledger->knownEmbeddingIDs.remove(asset.id());
    }
    return static_cast<qsizetype>(enqueueNewAssets(assets).added);
}

// Clears the in-flight mark and nothing else. An id found in no other set can then be admitted
// again by enqueueNewAssets.
void ScreenshotStateMachine::releaseInFlightAssetIDs(const ScreenshotAssetSet& assets) {
    for (const auto& asset : assets) m_ledger->pendingOrProcessingIDs.remove(asset.id());
}

// Hands failures to the processing retry controller, leaving out screenshots that are no longer
// eligible.
void ScreenshotStateMachine::enqueueRetryableFailures(const ScreenshotAssetSet& assets) {
    std::vector<library::ScreenshotSource> eligible;
    for (const auto& asset : assets) {
        if (isAssetEligibleForProcessing(asset)) eligible.push_back(asset);
    }
    if (eligible.empty()) return;
    // Owned by the retry from now on: library events do not queue them as new work.
    for (const auto& asset : eligible) m_ledger->knownEmbeddingIDs.insert(asset.id());
    // Splits the failures into those that get another attempt and those that have used theirs up.
    // The exhausted ones keep the embedding mark set above, so enqueueNewAssets goes on refusing
    // them while it stands.
    const auto recorded = m_processingRetryController->recordFailures(eligible);
    if (!recorded.scheduled.isEmpty()) {
        Log::debug(QStringLiteral("Queued processing retry for %1 asset(s)").arg(recorded.scheduled.size()));
    }
    if (!recorded.exhausted.isEmpty()) {
        Log::warning(QStringLiteral("Processing retries exhausted for %1 asset(s)").arg(recorded.exhausted.size()),
                     AppLogger::Category::appLifecycle);
    }
    replanProcessingRetries(QStringLiteral("retryable processing failures were enqueued"));
}

// Unlike the processing retries above, this sets no embedding mark on the ids. Screenshots past
// maxNetworkRetries come back as dropped and are logged.
void ScreenshotStateMachine::enqueueNetworkFailures(const ScreenshotAssetSet& assets) {
    const QStringList dropped = m_networkRetryController.enqueue(std::vector<library::ScreenshotSource>(assets.begin(), assets.end()), maxNetworkRetries);
    if (!dropped.isEmpty()) {
        Log::warning(QStringLiteral("StateMachine: Dropped %1 asset(s) after %2 network retries").arg(dropped.size()).arg(maxNetworkRetries));
    }
    // Looks at the whole retry queue, not just this call's screenshots: if all of these were
    // dropped but earlier ones still wait, a retry is scheduled all the same.
    if (m_networkRetryController.pendingAssets().isEmpty()) return;
    Log::debug(QStringLiteral("StateMachine: %1 assets queued for network retry").arg(m_networkRetryController.pendingCount()));
    scheduleNetworkRetry(QStringLiteral("network failures were enqueued"));
}

} // namespace glimmerdeck::processing
