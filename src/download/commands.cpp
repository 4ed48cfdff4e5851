/*
 * Registers the start, pause, resume and cancel commands on the bridge. start_download checks the
 * arguments and target folder, claims DownloadFlags through try_start and begin_job, builds an
 * HTTP client and hands the job to the runtime on a thread of its own, answering null at once
 * while progress goes out as events. The three control commands only change flags that the running
 * job reads.
 */
#include <memory>
#include <stop_token>

#include "common/text.h"
#include "download/job.h"
#include "download/register.h"
#include "ironvale/deployment.h"
#include "settings/paths.h"

namespace ironvale::download {

namespace {

Result<Json> start_download(const DownloadServices& services, const Json& args) {
  // The argument shapes are declared with their types and check_download_files in
  // register_commands; these reads assume that shape.
  const std::string target_text = args.at("targetDir").get<std::string>();
  std::vector<DownloadFile> files = read_download_files(args.at("files"));
  // The folder checks run in order (absolute, writable, managed) and each failure is returned as
  // the player's text before any flag changes.
  if (files.empty()) return fail("No hay archivos para descargar.");
  auto target = settings::validate_absolute_path(target_text);
  if (!target) return fail(target.error());
  if (auto ok = settings::ensure_writable_dir(*target); !ok) return fail(ok.error());
  if (!settings::is_managed_client_dir(services.context, services.config, *target))
    return fail("La carpeta " + path_to_utf8(*target) +
                " esta fuera del launcher: solo se descargan/reparan los clientes gestionados.");

  // try_start is what allows only one job: a second start fails here while the first still runs.
  if (!services.downloads.try_start()) return fail("Ya hay una descarga en curso.");
  services.downloads.begin_job();
  auto client = services.make_http_client(download_client_options());
  if (!client) {
    // Clears everything try_start and begin_job set, so a later start is not refused by a job that
    // never ran.
    services.downloads.abort_start();
    return fail(client.error());
  }

  // The job may run for hours: it gets a thread of its own, and a launcher that ends while it
  // runs cancels it instead of waiting for the last file.
  std::shared_ptr<platform::HttpClient> shared_client(std::move(*client));
  DownloadFlags& flags = services.downloads;
  services.runtime.start_job(
      [services, shared_client, target = *target, files = std::move(files)](std::stop_token) {
        // The callbacks capture by reference the copies held in the job's closure, which live for
        // the whole call of download_job.
        JobEnvironment env{
            services.downloads,
            *shared_client,
            [&](const DownloadProgress& p) { emit_download_progress(services.events, p); },
            [&] { services.forget_unfinished(target); },
            services.timing,
            std::string(deployment::file_host_domain),
        };
        download_job(env, target, files);
      },
      [&flags] { (void)flags.cancel(); });
  return nullptr;
}

}  // namespace

void register_commands(shell::Bridge& bridge, DownloadServices services) {
  using shell::ArgType;
  using shell::Mode;
  bridge.add({"start_download",
              {{"targetDir", ArgType::text}, {"files", ArgType::record, check_download_files}},
              Mode::main,
              [services](const Json& args) { return start_download(services, args); }});
  DownloadFlags& downloads = services.downloads;
  // Turns a DownloadFlags member into a command handler that ignores its arguments and answers
  // null or the member's failure text.
  const auto control = [&downloads](Status (DownloadFlags::*action)()) {
    return [&downloads, action](const Json&) -> Result<Json> {
      if (auto ok = (downloads.*action)(); !ok) return fail(ok.error());
      return nullptr;
    };
  };
  bridge.add({"pause_download", {}, Mode::main, control(&DownloadFlags::pause)});
  bridge.add({"resume_download", {}, Mode::main, control(&DownloadFlags::resume)});
  bridge.add({"cancel_download", {}, Mode::main, control(&DownloadFlags::cancel)});
}

}  // namespace ironvale::download
