/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_SITE_DOMAIN?: string;
  readonly VITE_AVATAR_HOST?: string;
}
