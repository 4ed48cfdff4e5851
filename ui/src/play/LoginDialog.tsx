import './play.css';
import { CircleExclamationPoint, Eye, EyeOff, KeyRound, LoaderCircle, Lock, User, X, Zap } from 'lucide-preact';
import { useEffect, useRef } from 'preact/hooks';
import { Modal } from '../app/Modal';
import type { LoginForm } from '../state/launcher-state';
import { canSubmitLogin } from './slice';

interface Props {
  form: LoginForm;
  busy: boolean;
  error: string | null;
  autologinEnabled: boolean;
  onEdit(patch: Partial<LoginForm>): void;
  onSubmit(): void;
  onDisableAutologin(): void;
  onClose(): void;
}

export function LoginDialog({ form, busy, error, autologinEnabled, onEdit, onSubmit, onDisableAutologin, onClose }: Props) {
  const userField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    userField.current?.focus();
  }, []);
  const canSubmit = canSubmitLogin(form, busy);
  const text = (handler: (value: string) => void) => (event: Event) =>
    handler((event.currentTarget as HTMLInputElement).value);
  const passwordProps = {
    name: 'password',
    autocomplete: form.remember ? 'current-password' : 'off',
    placeholder: 'Contraseña del juego',
    value: form.password,
    onInput: text((password) => onEdit({ password })),
  };
  return (
    <Modal labelledBy="login-title" class="login-card">
      <header class="dialog-header">
        <span class="dialog-badge">
          <Lock size={18} />
        </span>
        <div class="dialog-titles">
          <h2 id="login-title">Entrar al juego</h2>
          <p>Acceso rapido al cliente con realmlist configurado por el launcher.</p>
        </div>
        <button type="button" class="icon-button" aria-label="Cerrar" disabled={busy} onClick={onClose}>
          <X size={16} />
        </button>
      </header>
      <form
        class="dialog-body login-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (canSubmit) onSubmit();
        }}
      >
        <label class="field">
          <span>Usuario</span>
          <span class="field-input">
            <User size={15} />
            <input
              ref={userField}
              type="text"
              name="username"
              autocomplete="username"
              placeholder="Cuenta del juego"
              value={form.username}
              onInput={text((username) => onEdit({ username }))}
            />
          </span>
        </label>
        <label class="field">
          <span>Contraseña</span>
          <span class="field-input">
            <KeyRound size={15} />
            {form.showPassword ? (
              <input type="text" {...passwordProps} />
            ) : (
              <input type="password" {...passwordProps} />
            )}
            <button
              type="button"
              class="icon-button"
              aria-label={form.showPassword ? 'Ocultar contraseña' : 'Mostrar contraseña'}
              title={form.showPassword ? 'Ocultar contraseña' : 'Mostrar contraseña'}
              onClick={() => onEdit({ showPassword: !form.showPassword })}
            >
              {form.showPassword ? <EyeOff size={15} /> : <Eye size={15} />}
            </button>
          </span>
        </label>
        <div class="login-options">
          <label class="vulkan-option">
            <input
              type="checkbox"
              checked={form.remember}
              onChange={(event) => onEdit({ remember: (event.currentTarget as HTMLInputElement).checked })}
            />
            <span>
              <strong>AutoLogin</strong>
              <small>Guardar cifrado en este Windows y entrar automatico desde JUGAR.</small>
            </span>
          </label>
          {autologinEnabled ? (
            <button type="button" class="btn btn-quiet" disabled={busy} onClick={onDisableAutologin}>
              Desactivar AutoLogin
            </button>
          ) : null}
        </div>
        {error ? (
          <div class="error-box" role="alert">
            <CircleExclamationPoint size={16} />
            <span>{error}</span>
          </div>
        ) : null}
        <div class="dialog-buttons">
          <button type="button" class="btn btn-quiet" disabled={busy} onClick={onClose}>
            Cancelar
          </button>
          <button type="submit" class="btn btn-brand" disabled={!canSubmit}>
            {busy ? (
              <>
                <LoaderCircle size={16} class="spin" />
                ENTRANDO...
              </>
            ) : (
              <>
                <Zap size={15} />
                {form.remember ? 'ENTRAR Y GUARDAR' : 'ENTRAR'}
              </>
            )}
          </button>
        </div>
      </form>
    </Modal>
  );
}
