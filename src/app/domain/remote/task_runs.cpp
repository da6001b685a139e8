#include "domain/remote/task_runs.h"

QCoro::Task<UploadSync::Result> UploadSync::run(Request, RunProgressFn, Options) { co_return Result(); }

QCoro::Task<UploadSync::Result> UploadSync::run(Request request, RunProgressFn progress)
{
    return run(std::move(request), std::move(progress), Options());
}

QCoro::Task<DownloadMirror::Result> DownloadMirror::run(Request, RunProgressFn) { co_return Result(); }
