#include <memory>

#include "clients/detection.h"
#include "common/text.h"
#include "download/job.h"
#include "ironvale/deployment.h"
#include "settings/paths.h"
#include "shell/app.h"

namespace ironvale::download {

namespace {

Result<Json> start_download(shell::App& app, const Json& args) {
  const std::string target_text = args.at("targetDir").get<std::string>();
  std::vector<DownloadFile> files = read_download_files(args.at("files"));
  if (files.empty()) return fail("No hay archivos para descargar.");
  auto target = settings::validate_absolute_path(target_text);
  if (!target) return fail(target.error());
  if (auto ok = settings::ensure_writable_dir(*target); !ok) return fail(ok.error());
  if (!settings::is_managed_client_dir(app.context, app.config, *target))
    return fail("La carpeta " + path_to_utf8(*target) +
                " esta fuera del launcher: solo se descargan/reparan los clientes gestionados.");

  if (!app.downloads.try_start()) return fail("Ya hay una descarga en curso.");
  app.downloads.begin_job();
  auto client = app.make_http_client(download_client_options());
  if (!client) {
    app.downloads.abort_start();
    return fail(client.error());
  }

  std::shared_ptr<platform::HttpClient> shared_client(std::move(*client));
  app.runtime.spawn([&app, shared_client, target = *target, files = std::move(files)] {
    JobEnvironment env{
        app.downloads,
        *shared_client,
        [&app](const DownloadProgress& p) { emit_download_progress(app.events, p); },
        [&app, target] { clients::forget_unfinished_download(app.unfinished, target); },
        app.download_timing,
        std::string(deployment::file_host_domain),
    };
    download_job(env, target, files);
  });
  return nullptr;
}

}  // namespace

void register_commands(shell::App& app) {
  using shell::ArgType;
  using shell::Mode;
  app.bridge.add({"start_download",
                  {{"targetDir", ArgType::text}, {"files", ArgType::record, check_download_files}},
                  Mode::main,
                  [&app](const Json& args) { return start_download(app, args); }});
  const auto control = [&app](Status (DownloadFlags::*action)()) {
    return [&app, action](const Json&) -> Result<Json> {
      if (auto ok = (app.downloads.*action)(); !ok) return fail(ok.error());
      return nullptr;
    };
  };
  app.bridge.add({"pause_download", {}, Mode::main, control(&DownloadFlags::pause)});
  app.bridge.add({"resume_download", {}, Mode::main, control(&DownloadFlags::resume)});
  app.bridge.add({"cancel_download", {}, Mode::main, control(&DownloadFlags::cancel)});
}

}  // namespace ironvale::download
