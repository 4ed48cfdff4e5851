import type { Native } from '../native';
import type { Launcher } from '../state/launcher';
import { CrashScreen } from './CrashScreen';
import { LauncherPage } from './LauncherPage';
import { TrayStatusPage } from '../tray/TrayStatusPage';

type Props = { mode: 'tray'; native: Native } | { mode: 'main'; launcher: Launcher };

export function App(props: Props) {
  return (
    <CrashScreen>
      {props.mode === 'tray' ? <TrayStatusPage native={props.native} /> : <LauncherPage launcher={props.launcher} />}
    </CrashScreen>
  );
}
